window.print = function () {
  return window.__OMBREL_INTERNALS__.invoke('plugin:webview|print');
};
