declare namespace Ombrel.image {
  /** Raw pixels: four bytes per pixel, row by row, red first. */
  interface Rgba {
    rgba: number[] | Uint8Array | ArrayBuffer;
    width: number;
    height: number;
  }

  /**
   * What image arguments accept. Only pixels and Image objects make an icon: a path or encoded
   * bytes are refused (this program decodes no image files).
   */
  type ImageLike = Image | Rgba | string | number[] | Uint8Array | ArrayBuffer;

  class Image extends Ombrel.core.Resource {
    static new(rgba: number[] | Uint8Array | ArrayBuffer, width: number, height: number): Promise<Image>;
    /** Always rejects: decoding image data is not enabled in this build. */
    static fromBytes(bytes: number[] | Uint8Array | ArrayBuffer): Promise<Image>;
    /** Always rejects: decoding image data is not enabled in this build. */
    static fromPath(path: string): Promise<Image>;
    rgba(): Promise<Uint8Array>;
    size(): Promise<{ width: number; height: number }>;
  }

  /** The argument form of an image: null, a text, a resource id, or the bytes as numbers. */
  function transformImage(image: ImageLike | null | undefined): string | number | number[] | Rgba | null;
}
