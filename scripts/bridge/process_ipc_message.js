(() => {
  // One replacer for every call; plain values, most of what it sees, pass at once.
  function replacer(_key, value) {
    if (typeof value !== 'object' || value === null) {
      return value;
    }
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if ('__OMBREL_TO_IPC_KEY__' in value) {
      return value.__OMBREL_TO_IPC_KEY__();
    }
    return value;
  }

  return function processIpcMessage(message) {
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
      return { contentType: 'application/octet-stream', data: message };
    }
    return { contentType: 'application/json', data: JSON.stringify(message, replacer) };
  };
})()
