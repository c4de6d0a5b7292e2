(function () {
  const __OMBREL_INVOKE_KEY__ = __TEMPLATE_invoke_key__;
  const processIpcMessage = __RAW_process_ipc_message_fn__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const canUseCustomProtocol = osName !== 'android';
  let customProtocolIpcFailed = false;

  // Captured before page scripts run: the key must not pass through anything a page can replace.
  const internals = window.__OMBREL_INTERNALS__;
  const fetchIpc = window.fetch.bind(window);
  const NativeHeaders = window.Headers;
  const keyMember = '"__OMBREL_INVOKE_KEY__":' + JSON.stringify(__OMBREL_INVOKE_KEY__) + ',';

  // A record without a prototype, never a Headers object: the engine reads a Headers object
  // through its prototype's iterator, which the page can replace, and the record holds the key.
  // Only the caller's own headers pass through page-visible code, before the key is added.
  function requestHeaders(options, contentType, callback, error) {
    const headers = { __proto__: null };
    const extra = options && options.headers;
    if (extra) {
      // Iterating yields lower-case names; ours are lower-case too, so they replace the caller's.
      for (const [name, value] of new NativeHeaders(extra)) headers[name] = value;
    }
    headers['content-type'] = contentType;
    headers['ombrel-callback'] = String(callback);
    headers['ombrel-error'] = String(error);
    headers['ombrel-invoke-key'] = __OMBREL_INVOKE_KEY__;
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
