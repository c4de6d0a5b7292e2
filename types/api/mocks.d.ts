declare namespace Ombrel.mocks {
  /** Answers calls in place of the native side; its result (or rejection) is the call's. */
  type InvokeHandler = (cmd: string, args: any, options?: Ombrel.InvokeOptions) => unknown;

  interface MockIpcOptions {
    /** Serve plugin:event calls (listen, unlisten, emit, emit_to) on the page itself. */
    shouldMockEvents?: boolean;
  }

  /**
   * Replaces the internals with page-side fakes, for testing a page outside the program. Inside
   * the program the bridge's own properties are fixed and mocking them throws.
   */
  function mockIPC(cb: InvokeHandler, options?: MockIpcOptions): void;
  function mockWindows(current: string, ...additionalWindows: string[]): void;
  function mockConvertFileSrc(osName: string): void;
  function clearMocks(): void;
}
