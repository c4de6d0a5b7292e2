declare namespace Ombrel.dpi {
  type SizeLike = { width: number; height: number };
  type PositionLike = { x: number; y: number };

  class LogicalSize {
    constructor(width: number, height: number);
    constructor(size: SizeLike | { Logical: SizeLike });
    readonly type: 'Logical';
    width: number;
    height: number;
    toLogical(): LogicalSize;
    toPhysical(scaleFactor: number): PhysicalSize;
    toJSON(): SizeLike;
  }

  class PhysicalSize {
    constructor(width: number, height: number);
    constructor(size: SizeLike | { Physical: SizeLike });
    readonly type: 'Physical';
    width: number;
    height: number;
    toLogical(scaleFactor: number): LogicalSize;
    toPhysical(): PhysicalSize;
    toJSON(): SizeLike;
  }

  class LogicalPosition {
    constructor(x: number, y: number);
    constructor(position: PositionLike | { Logical: PositionLike });
    readonly type: 'Logical';
    x: number;
    y: number;
    toLogical(): LogicalPosition;
    toPhysical(scaleFactor: number): PhysicalPosition;
    toJSON(): PositionLike;
  }

  class PhysicalPosition {
    constructor(x: number, y: number);
    constructor(position: PositionLike | { Physical: PositionLike });
    readonly type: 'Physical';
    x: number;
    y: number;
    toLogical(scaleFactor: number): LogicalPosition;
    toPhysical(): PhysicalPosition;
    toJSON(): PositionLike;
  }

  /** A size with its unit; a bare `{ width, height }` is logical. */
  class Size {
    constructor(size: LogicalSize | PhysicalSize | SizeLike | { Physical: SizeLike });
    size: LogicalSize | PhysicalSize;
    toLogical(scaleFactor: number): LogicalSize;
    toPhysical(scaleFactor: number): PhysicalSize;
    toJSON(): { Logical: SizeLike } | { Physical: SizeLike };
  }

  /** A position with its unit; a bare `{ x, y }` is logical. */
  class Position {
    constructor(
      position: LogicalPosition | PhysicalPosition | PositionLike | { Physical: PositionLike },
    );
    position: LogicalPosition | PhysicalPosition;
    toLogical(scaleFactor: number): LogicalPosition;
    toPhysical(scaleFactor: number): PhysicalPosition;
    toJSON(): { Logical: PositionLike } | { Physical: PositionLike };
  }

  /** What setters accept: a class above, or a bare (logical) object. */
  type AnySize = Size | LogicalSize | PhysicalSize | SizeLike;
  type AnyPosition = Position | LogicalPosition | PhysicalPosition | PositionLike;
}
