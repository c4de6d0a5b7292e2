(function () {
  const __OMBREL_INVOKE_KEY__ = __TEMPLATE_invoke_key__;
  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const canUseCustomProtocol = osName !== 'android';
  let customProtocolIpcFailed = false;

  // Captured before page scripts run: the key must not pass through anything a page can replace.
  const apply = Reflect.apply;
  const nativeFetch = window.fetch;
  const NativeHeaders = window.Headers;
  const setHeader = NativeHeaders.prototype.set;
  const keyMember = '"__OMBREL_INVOKE_KEY__":' + JSON.stringify(__OMBREL_INVOKE_KEY__) + ',';

  function readBody(response) {
    const contentType = (response.headers.get('content-type') || '').split(',')[0];
    switch (contentType) {
      case 'application/json':
        return response.json();
      case 'text/plain':
        return response.text();
      default:
        return response.arrayBuffer();
    }
  }

  function sendIpcMessage(message) {
    const { cmd, callback, error, payload, options } = message;

    if (!customProtocolIpcFailed && (canUseCustomProtocol || cmd === fetchChannelDataCommand)) {
      const { contentType, data } = processIpcMessage(payload);
      const headers = new NativeHeaders((options && options.headers) || {});
      apply(setHeader, headers, ['Content-Type', contentType]);
      apply(setHeader, headers, ['Ombrel-Callback', String(callback)]);
      apply(setHeader, headers, ['Ombrel-Error', String(error)]);
      apply(setHeader, headers, ['Ombrel-Invoke-Key', __OMBREL_INVOKE_KEY__]);
      const url = window.__OMBREL_INTERNALS__.convertFileSrc(cmd, 'ipc');
      const init = { __proto__: null, method: 'POST', body: data, headers };

      // The rejection handler covers the transfer only, never the callback: a throwing callback
      // must not send the command a second time.
      apply(nativeFetch, window, [url, init])
        .then((response) => {
          const target = response.headers.get('Ombrel-Response') === 'ok' ? callback : error;
          return readBody(response).then((value) => [target, value]);
        })
        .then(
          ([target, value]) => window.__OMBREL_INTERNALS__.runCallback(target, value),
          (e) => {
            console.warn(
              'IPC custom protocol failed, Ombrel will now use the postMessage interface instead',
              e,
            );
            customProtocolIpcFailed = true;
            sendIpcMessage(message);
          },
        );
      return;
    }

    const { data } = processIpcMessage({
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
    });
    // The key is spliced into the text so no page-visible serialisation hook ever sees it.
    window.ipc.postMessage('{' + keyMember + data.slice(1));
  }

  Object.defineProperty(window.__OMBREL_INTERNALS__, 'postMessage', { value: sendIpcMessage });
})();
