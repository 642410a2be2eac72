// How fast the Run panel's chip goes: "real" (chip time at wall-clock speed), "slow" (N
// instructions a second) or "fast" (as fast as the page can). Chip time that fell behind the
// wall clock (a busy machine, a hidden tab, a pause) is not made up for in a burst.
//
// createPaceCore({ now, mode, rate }) is the arithmetic alone, on the clock `now` (ms);
// createPace(select, rateInput, note, core) ties it to the page's controls.
import { CLOCK_HZ } from "../chip/config.js";

const BEHIND_MS = 250;    // falling further behind than this starts the count anew

export function createPaceCore({ now, mode = "real", rate = NaN }) {
  let origin = null;      // { wall, cycles, steps }: where the pace counts from
  let steps = 0;          // instructions run at the slow pace
  let wallMs = 0;         // wall-clock time the run has gone, pauses left out
  let lastWall = null;
  let lagging = false;    // the page fell behind a chip's pace of late

  const restart = (cycles, wall) => { origin = { wall, cycles, steps }; };

  // The real pace: chip time as the wall clock has gone since the origin.
  function realBudget(cycles, limit, most, wall) {
    let due = origin.cycles + Math.floor((wall - origin.wall) * CLOCK_HZ / 1000);
    if (due - cycles > BEHIND_MS * CLOCK_HZ / 1000) {
      restart(cycles, wall);
      due = cycles;
      lagging = true;
    } else if (due <= cycles) {
      lagging = false;
    }
    return { until: Math.min(limit, due), steps: due > cycles ? most : 0 };
  }

  function slowBudget(cycles, limit, most, wall) {
    if (Number.isNaN(rate)) return { until: limit, steps: 0 };
    let due = origin.steps + Math.floor((wall - origin.wall) * rate / 1000) - steps;
    if (due > Math.max(1, rate * BEHIND_MS / 1000)) {
      restart(cycles, wall);
      due = 1;
    }
    return { until: limit, steps: Math.min(due, most) };
  }

  return {
    get mode() { return mode; },
    get wallSeconds() { return wallMs / 1000; },
    get lagging() { return mode === "real" && lagging; },
    // Another mode, or another rate (NaN when the field holds none): counted anew.
    setMode(m) { mode = m; origin = null; },
    setRate(n) { rate = n; origin = null; },

    // A new run.
    begin() {
      lagging = false;
      origin = null;
      steps = 0;
      wallMs = 0;
      lastWall = null;
    },
    // The run waits (a listing changed, the debugger holds it): its wall clock stops too.
    pause() {
      lastWall = null;
      origin = null;
    },

    // What the next slice may run from `cycles`: { until, steps } (cycles and instructions),
    // capped by the run's own `limit` cycles; `steps` 0 when nothing is due yet.
    budget(cycles, limit, most) {
      const wall = now();
      if (lastWall !== null) wallMs += wall - lastWall;
      lastWall = wall;
      if (mode === "fast") return { until: limit, steps: most };
      if (origin === null) restart(cycles, wall);
      return mode === "real" ? realBudget(cycles, limit, most, wall) : slowBudget(cycles, limit, most, wall);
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
      if (Number.isNaN(rate) || origin === null) return 50;
      const next = origin.wall + (steps - origin.steps + 1) * 1000 / rate - now();
      return Math.max(0, Math.min(next, 50));
    },
  };
}

// The controls: #pace (the mode), #pace-rate (instructions a second, for "slow") and its
// note, marked while the rate is not a number above 0.
export function createPace(select, rateInput, note, core) {
  function rate() {
    const n = Number(rateInput.value);
    return rateInput.value.trim() !== "" && Number.isFinite(n) && n > 0 ? n : NaN;
  }

  function showRate() {
    const bad = core.mode === "slow" && Number.isNaN(rate());
    note.hidden = !bad;
    if (bad) rateInput.setAttribute("aria-invalid", "true");
    else rateInput.removeAttribute("aria-invalid");
    rateInput.disabled = core.mode !== "slow";
  }

  select.addEventListener("change", () => {
    core.setMode(select.value);
    showRate();
  });
  rateInput.addEventListener("input", () => {
    core.setRate(rate());
    showRate();
  });
  core.setMode(select.value);
  core.setRate(rate());
  showRate();
}
