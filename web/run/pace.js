// How fast the Run panel's chip goes: "real" (chip time at wall-clock speed), "slow" (N
// instructions a second) or "fast" (as fast as the page can). Chip time that fell behind the
// wall clock (a busy machine, a hidden tab, a pause) is not made up for in a burst.
import { CLOCK_HZ } from "../chip/chip.js";

const BEHIND_MS = 250;    // falling further behind than this starts the count anew

export function createPace(select, rateInput, note) {
  let mode = select.value;
  let origin = null;      // { wall, cycles, steps }: where the pace counts from
  let steps = 0;          // instructions run at the slow pace
  let wallMs = 0;         // wall-clock time the run has gone, pauses left out
  let lastWall = null;
  let lagging = false;    // the page fell behind a chip's pace of late

  function rate() {
    const n = Number(rateInput.value);
    return rateInput.value.trim() !== "" && Number.isFinite(n) && n > 0 ? n : NaN;
  }

  function showRate() {
    const bad = mode === "slow" && Number.isNaN(rate());
    note.hidden = !bad;
    if (bad) rateInput.setAttribute("aria-invalid", "true");
    else rateInput.removeAttribute("aria-invalid");
    rateInput.disabled = mode !== "slow";
  }

  function restart(chip) {
    origin = chip ? { wall: performance.now(), cycles: chip.cycles, steps } : null;
  }

  select.addEventListener("change", () => {
    mode = select.value;
    showRate();
    origin = null;
  });
  rateInput.addEventListener("input", () => {
    showRate();
    origin = null;
  });
  showRate();

  return {
    get mode() { return mode; },
    get wallSeconds() { return wallMs / 1000; },
    get lagging() { return mode === "real" && lagging; },

    // A new run.
    begin() {
      lagging = false;
      origin = null;
      steps = 0;
      wallMs = 0;
      lastWall = null;
    },
    // The run waits (a listing changed): its wall clock stops too.
    pause() {
      lastWall = null;
      origin = null;
    },

    // What the next slice may run: { until, steps } (cycles and instructions), capped by
    // the run's own `limit` cycles; `steps` 0 when nothing is due yet.
    budget(chip, limit, most) {
      const now = performance.now();
      if (lastWall !== null) wallMs += now - lastWall;
      lastWall = now;
      if (mode === "fast") return { until: limit, steps: most };
      if (origin === null) restart(chip);
      const elapsed = now - origin.wall;
      if (mode === "real") {
        let due = origin.cycles + Math.floor(elapsed * CLOCK_HZ / 1000);
        if (due - chip.cycles > BEHIND_MS * CLOCK_HZ / 1000) {
          restart(chip);
          due = chip.cycles;
          lagging = true;
        } else if (due <= chip.cycles) {
          lagging = false;
        }
        return { until: Math.min(limit, due), steps: due > chip.cycles ? most : 0 };
      }
      const n = rate();
      if (Number.isNaN(n)) return { until: limit, steps: 0 };
      let due = origin.steps + Math.floor(elapsed * n / 1000) - steps;
      if (due > Math.max(1, n * BEHIND_MS / 1000)) {
        restart(chip);
        due = 1;
      }
      return { until: limit, steps: Math.min(due, most) };
    },
    // Instructions run at the slow pace in the last slice.
    ran(n) {
      steps += n;
    },
    // When the next slice is worth running, in milliseconds from now; at once when the last
    // one ran out of time before its mark.
    wait(reached) {
      if (mode === "fast" || !reached) return 0;
      if (mode === "real") return 4;
      const n = rate();
      if (Number.isNaN(n) || origin === null) return 50;
      const next = origin.wall + (steps - origin.steps + 1) * 1000 / n - performance.now();
      return Math.max(0, Math.min(next, 50));
    },
  };
}
