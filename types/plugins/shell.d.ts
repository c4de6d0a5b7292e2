declare namespace Ombrel.shell {
  interface SpawnOptions {
    /** Working directory. */
    cwd?: string;
    /** Added to the inherited environment; null clears it. */
    env?: Record<string, string> | null;
    /** "raw" for bytes, a WHATWG encoding label, or absent for strict UTF-8. */
    encoding?: string;
  }

  interface CommandOptions extends SpawnOptions {
    /** Run a sidecar program of the bundle instead of a scope entry. */
    sidecar?: boolean;
  }

  /** Output: a text, or byte values with `encoding: "raw"`. */
  type IOPayload = string | number[];

  interface TerminatedPayload {
    /** The exit code when the program ended by itself. */
    code: number | null;
    /** The signal number when a signal ended it. */
    signal: number | null;
  }

  interface ChildProcess<O extends IOPayload> extends TerminatedPayload {
    stdout: O;
    stderr: O;
  }

  /** A small event emitter, as pages know it from other platforms. */
  class EventEmitter<E extends Record<string, any>> {
    addListener<N extends keyof E>(name: N, listener: (arg: E[N]) => void): this;
    removeListener<N extends keyof E>(name: N, listener: (arg: E[N]) => void): this;
    on<N extends keyof E>(name: N, listener: (arg: E[N]) => void): this;
    once<N extends keyof E>(name: N, listener: (arg: E[N]) => void): this;
    prependListener<N extends keyof E>(name: N, listener: (arg: E[N]) => void): this;
    prependOnceListener<N extends keyof E>(name: N, listener: (arg: E[N]) => void): this;
    off<N extends keyof E>(name: N, listener: (arg: E[N]) => void): this;
    removeAllListeners<N extends keyof E>(name?: N): this;
    emit<N extends keyof E>(name: N, arg: E[N]): boolean;
    listenerCount<N extends keyof E>(name: N): number;
  }

  class Child {
    constructor(pid: number);
    pid: number;
    /** Resolves once the bytes are written to the program's standard input. */
    write(data: IOPayload | Uint8Array): Promise<void>;
    kill(): Promise<void>;
  }

  interface CommandEvents {
    close: TerminatedPayload;
    error: string;
  }

  interface OutputEvents<O extends IOPayload> {
    data: O;
  }

  /** A program named by a shell scope entry (or a sidecar), with its arguments. */
  class Command<O extends IOPayload = string> extends EventEmitter<CommandEvents> {
    constructor(program: string, args?: string | string[], options?: CommandOptions);
    program: string;
    args: string | string[];
    options: CommandOptions;
    readonly stdout: EventEmitter<OutputEvents<O>>;
    readonly stderr: EventEmitter<OutputEvents<O>>;
    static create(program: string, args: string | string[], options: SpawnOptions & { encoding: 'raw' }): Command<number[]>;
    static create(program: string, args?: string | string[], options?: SpawnOptions): Command<string>;
    static sidecar(program: string, args: string | string[], options: SpawnOptions & { encoding: 'raw' }): Command<number[]>;
    static sidecar(program: string, args?: string | string[], options?: SpawnOptions): Command<string>;
    /**
     * Starts the program; its output arrives on `stdout` and `stderr`, its end as `close`. The
     * output crosses in the program's binary form (`plugin:shell|spawn` with `binaryOutput`);
     * the events are those of the JSON form.
     */
    spawn(): Promise<Child>;
    /** Runs the program to its end and collects its output. */
    execute(): Promise<ChildProcess<O>>;
  }

  /** A program `open` may name; absent means the system's default handler (xdg-open). */
  type OpenWith =
    | 'open' | 'start' | 'xdg-open' | 'gio' | 'gnome-open' | 'kde-open' | 'wslview' | 'firefox'
    | 'chrome' | 'google chrome' | 'chromium' | 'safari';

  /** Opens a link or path with the user's default application; the open scope must allow it. */
  function open(path: string, openWith?: OpenWith): Promise<void>;
}
