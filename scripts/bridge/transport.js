(function () {
  const __OMBREL_INVOKE_KEY__ = __TEMPLATE_invoke_key__;
  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const canUseCustomProtocol = osName !== 'android';
  let customProtocolIpcFailed = false;

  // Captured before page scripts run: the key must not pass through anything a page can replace.
  const internals = window.__OMBREL_INTERNALS__;
  const apply = Reflect.apply;
  const fetchIpc = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const setHeader = NativeHeaders.prototype.set;
  const keyMember = '"__OMBREL_INVOKE_KEY__":' + JSON.stringify(__OMBREL_INVOKE_KEY__) + ',';

  function requestHeaders(options, contentType, callback, error) {
    const extra = options && options.headers;
    if (!extra) {
      // Built in one step from a record without a prototype, so no page hook reads it.
      return new NativeHeaders({
        __proto__: null,
        'Content-Type': contentType,
        'Ombrel-Callback': String(callback),
        'Ombrel-Error': String(error),
        'Ombrel-Invoke-Key': __OMBREL_INVOKE_KEY__,
      });
    }
    // Set after the caller's, so they replace same-named ones.
    const headers = new NativeHeaders(extra);
    apply(setHeader, headers, ['Content-Type', contentType]);
    apply(setHeader, headers, ['Ombrel-Callback', String(callback)]);
    apply(setHeader, headers, ['Ombrel-Error', String(error)]);
    apply(setHeader, headers, ['Ombrel-Invoke-Key', __OMBREL_INVOKE_KEY__]);
    return headers;
  }

  function readBody(response) {
    const type = response.headers.get('content-type') || '';
    const comma = type.indexOf(',');
    switch (comma < 0 ? type : type.slice(0, comma)) {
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
      const init = {
        __proto__: null,
        method: 'POST',
        body: data,
        headers: requestHeaders(options, contentType, callback, error),
      };
      let target;

      // The rejection handler covers the transfer only, never the callback: a throwing callback
      // must not send the command a second time.
      fetchIpc(internals.convertFileSrc(cmd, 'ipc'), init)
        .then((response) => {
          target = response.headers.get('Ombrel-Response') === 'ok' ? callback : error;
          return readBody(response);
        })
        .then(
          (value) => internals.runCallback(target, value),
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

  Object.defineProperty(internals, 'postMessage', { value: sendIpcMessage });
})();
