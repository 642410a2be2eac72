// The chip's whole state, copied and put back, for step back (run/rewind.js): the data
// space, the core's numbers, its pending interrupts and clock events, each peripheral's
// own numbers, and the EEPROM's cells. avr8js is deterministic, so a chip put back to a copy runs on exactly as it
// did from there.
//
// Each peripheral is restored in place, field by field: the objects stay the ones the hooks
// and callbacks were made for. Functions and arrays on a peripheral are its hook-ups (the
// listeners a page module adds), not its state, and are left as they are. The chip's own
// arrays (what it sent, what it could not send, its notes) only grow, so their lengths are
// kept, and the fields of a short one's items.

// A short list's items that are objects (a run's notes, whose counts grow) are copied too.
const SMALL = 64;
const copyOf = (item) => (item !== null && typeof item === "object" && !ArrayBuffer.isView(item) ? { ...item } : null);

function isPeripheral(value, cpu) {
  return value !== null && typeof value === "object" && value.cpu === cpu;
}

// The chip's peripherals: its own fields that hold one, or an array of them.
function peripheralsOf(chip) {
  const cpu = chip.cpu;
  const found = [];
  for (const value of Object.values(chip)) {
    if (isPeripheral(value, cpu)) found.push(value);
    else if (Array.isArray(value)) for (const v of value) if (isPeripheral(v, cpu)) found.push(v);
  }
  return found;
}

// An object's numbers, flags, strings and object references (not its functions or arrays).
function fieldsOf(object) {
  const saved = [];
  for (const key of Object.keys(object)) {
    const v = object[key];
    if (typeof v === "function" || Array.isArray(v) || ArrayBuffer.isView(v)) continue;
    saved.push(key, v);
  }
  return saved;
}

function putFields(object, saved) {
  for (let i = 0; i < saved.length; i += 2) object[saved[i]] = saved[i + 1];
}

export function takeState(chip) {
  const cpu = chip.cpu;
  const events = [];
  for (let e = cpu.nextClockEvent; e; e = e.next) events.push(e.cycles, e.callback);
  const own = [];
  for (const key of Object.keys(chip)) {
    const v = chip[key];
    if (typeof v === "function" || isPeripheral(v, cpu) || key === "cpu") continue;
    if (Array.isArray(v) && v.length > 0 && isPeripheral(v[0], cpu)) continue;
    if (Array.isArray(v)) own.push(key, [v.length, v.length <= SMALL ? v.map(copyOf) : null], true);
    else own.push(key, v, false);
  }
  return {
    data: cpu.data.slice(),
    eeprom: chip.eeprom.slice(),
    cpu: fieldsOf(cpu),
    pending: cpu.pendingInterrupts.slice(),
    events,
    peripherals: peripheralsOf(chip).map((p) => [p, fieldsOf(p)]),
    own,
  };
}

export function putState(chip, s) {
  const cpu = chip.cpu;
  cpu.data.set(s.data);
  chip.eeprom.set(s.eeprom);
  putFields(cpu, s.cpu);
  for (let i = 0; i < s.pending.length; i++) cpu.pendingInterrupts[i] = s.pending[i];
  let head = null, tail = null;
  for (let i = 0; i < s.events.length; i += 2) {
    const entry = { cycles: s.events[i], callback: s.events[i + 1], next: null };
    if (tail) tail.next = entry;
    else head = entry;
    tail = entry;
  }
  cpu.nextClockEvent = head;
  for (const [p, fields] of s.peripherals) putFields(p, fields);
  for (let i = 0; i < s.own.length; i += 3) {
    const key = s.own[i];
    if (s.own[i + 2]) {
      const [length, items] = s.own[i + 1];
      const list = chip[key];
      list.length = length;
      if (items) items.forEach((item, k) => { if (item) Object.assign(list[k], item); });
    } else {
      chip[key] = s.own[i + 1];
    }
  }
}
