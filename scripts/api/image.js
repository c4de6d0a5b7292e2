define('image', (use) => {
  const { invoke, Resource } = use('core');

  function bytes(value) {
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (ArrayBuffer.isView(value)) {
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    }
    return value;
  }

  class Image extends Resource {
    static async new(rgba, width, height) {
      const rid = await invoke('plugin:image|new', { rgba: bytes(rgba), width, height });
      return new Image(rid);
    }

    static async fromBytes(data) {
      const rid = await invoke('plugin:image|from_bytes', { bytes: bytes(data) });
      return new Image(rid);
    }

    static async fromPath(path) {
      const rid = await invoke('plugin:image|from_path', { path });
      return new Image(rid);
    }

    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }

    async size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }

  function transformImage(image) {
    if (image === null || image === undefined) {
      return null;
    }
    if (typeof image === 'string') {
      return image;
    }
    if (image instanceof Image) {
      return image.rid;
    }
    if (typeof image === 'object' && 'rgba' in image) {
      return { ...image, rgba: bytes(image.rgba) };
    }
    return bytes(image);
  }

  return { Image, transformImage };
});
