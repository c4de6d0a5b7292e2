define('dpi', (use) => {
  const { SERIALIZE_TO_IPC_FN } = use('core');

  // Accepts (a, b), ({ a, b }) or the wrapped ({ Logical: { a, b } }) form.
  function pair(args, first, second) {
    if (args.length === 1 && typeof args[0] === 'object' && args[0] !== null) {
      const value = args[0].Logical || args[0].Physical || args[0];
      return [value[first], value[second]];
    }
    return [args[0], args[1]];
  }

  class LogicalSize {
    type = 'Logical';

    constructor(...args) {
      [this.width, this.height] = pair(args, 'width', 'height');
    }

    toLogical() {
      return this;
    }

    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { width: this.width, height: this.height };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PhysicalSize {
    type = 'Physical';

    constructor(...args) {
      [this.width, this.height] = pair(args, 'width', 'height');
    }

    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }

    toPhysical() {
      return this;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { width: this.width, height: this.height };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class LogicalPosition {
    type = 'Logical';

    constructor(...args) {
      [this.x, this.y] = pair(args, 'x', 'y');
    }

    toLogical() {
      return this;
    }

    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { x: this.x, y: this.y };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class PhysicalPosition {
    type = 'Physical';

    constructor(...args) {
      [this.x, this.y] = pair(args, 'x', 'y');
    }

    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }

    toPhysical() {
      return this;
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { x: this.x, y: this.y };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  // A bare object without a unit is read as logical, the unit pages lay out in.
  function unit(value, Logical, Physical) {
    if (value instanceof Logical || value instanceof Physical) {
      return value;
    }
    if (value && (value.type === 'Physical' || 'Physical' in value)) {
      return new Physical(value);
    }
    return new Logical(value);
  }

  class Size {
    constructor(size) {
      this.size = unit(size, LogicalSize, PhysicalSize);
    }

    toLogical(scaleFactor) {
      return this.size.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.size.toPhysical(scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { [this.size.type]: this.size[SERIALIZE_TO_IPC_FN]() };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  class Position {
    constructor(position) {
      this.position = unit(position, LogicalPosition, PhysicalPosition);
    }

    toLogical(scaleFactor) {
      return this.position.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.position.toPhysical(scaleFactor);
    }

    [SERIALIZE_TO_IPC_FN]() {
      return { [this.position.type]: this.position[SERIALIZE_TO_IPC_FN]() };
    }

    toJSON() {
      return this[SERIALIZE_TO_IPC_FN]();
    }
  }

  return { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize, Position, Size };
});
