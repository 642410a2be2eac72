// What esbuild finds by name in the build's web-modules directory (cmake/web.cmake): the
// worker's bundle as text, and emscripten's factory for the converter (src/web_*.cpp).

declare module "tamsel-worker.txt" {
  /** The worker's bundled source, started from a blob. */
  const source: string;
  export default source;
}

declare module "tamsel-wasm" {
  /** One instance of the converter: its exports, each taking and giving heap offsets and sizes. */
  export interface TamselModule {
    /** The heap; a new view after the memory grows, so read it afresh after each call. */
    HEAPU8: Uint8Array;
    _tamsel_input(size: number): number;
    _tamsel_convert(size: number): number;
    _tamsel_memory_size(): number;
    _tamsel_encode_input(size: number): number;
    _tamsel_encode(size: number, address: number): number;
    _tamsel_decode_input(count: number): number;
    _tamsel_decode(count: number): number;
    _tamsel_describe_input(count: number): number;
    _tamsel_describe(count: number): number;
    _tamsel_describe_names(): number;
  }
  /** A fresh instance each call (MODULARIZE, EXPORT_NAME=createTamsel). */
  export default function createTamsel(settings?: object): Promise<TamselModule>;
}
