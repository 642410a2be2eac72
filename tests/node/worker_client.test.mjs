// convert/worker_client.js: the newest-result client of a converter worker, here over a fake
// Worker that records what it is sent and replies, fails or stops when the test says.
import { beforeEach, test } from "node:test";
import assert from "node:assert/strict";
import { loadWeb } from "./support.mjs";

const { createWorkerClient } = await loadWeb("convert/worker_client.js");

let workers = [];
class FakeWorker {
  constructor(url) {
    this.url = url;
    this.posted = [];
    this.terminated = false;
    workers.push(this);
  }
  postMessage(message) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  // The worker's side: a reply, an error its handler did not catch, a reply it cannot read.
  reply(data) {
    this.onmessage({ data });
  }
  crash(message) {
    let prevented = false;
    this.onerror({ message, preventDefault: () => { prevented = true; } });
    return prevented;
  }
  garble() {
    this.onmessageerror({});
  }
}
globalThis.Worker = FakeWorker;

// A client whose hand-ons are written down in `log`.
function client() {
  const log = [];
  const c = createWorkerClient({
    onReply: (reply, job) => log.push(["reply", reply.value, job.name]),
    onFailure: (reason, job) => log.push(["failure", reason, job && job.name]),
    onBusy: (busy) => log.push(["busy", busy]),
    stopped: "it stopped",
    unreadable: "unreadable",
  });
  return { c, log, replies: () => log.filter((e) => e[0] !== "busy") };
}
const job = (name, message = { text: name }) => () => ({ name, message });
const last = (w) => w.posted[w.posted.length - 1];

beforeEach(() => {
  workers = [];
});

test("a request goes with its seq and its job's message, and its reply comes back with the job", () => {
  const { c, log } = client();
  assert.equal(workers.length, 1);
  c.request(job("a", { text: "x", extra: 1 }));
  assert.deepEqual(workers[0].posted, [{ text: "x", extra: 1, seq: 1 }]);
  workers[0].reply({ seq: 1, value: "A" });
  assert.deepEqual(log, [["busy", false], ["reply", "A", "a"]]);
});

test("requests made while one runs collapse into the newest, its input taken when it is sent", () => {
  const { c, replies } = client();
  const w = workers[0];
  c.request(job("a"));
  let text = "b1";
  let asked = 0;
  c.request(() => { asked++; return { name: "b", message: { text } }; });
  c.request(() => { asked++; return { name: "c", message: { text } }; });
  text = "c2";
  assert.equal(w.posted.length, 1, "nothing more is sent while a request runs");
  assert.equal(asked, 0, "an input is taken only when its request is sent");
  w.reply({ seq: 1, value: "A" });
  assert.deepEqual(replies(), [], "the reply to an older request is not handed on");
  assert.equal(asked, 1, "the collapsed request's input, once");
  assert.deepEqual(last(w), { text: "c2", seq: 3 });
  w.reply({ seq: 3, value: "C" });
  assert.deepEqual(replies(), [["reply", "C", "c"]]);
});

test("a reply to a request that is not running is dropped", () => {
  const { c, replies } = client();
  c.request(job("a"));
  workers[0].reply({ seq: 7, value: "stray" });
  assert.deepEqual(replies(), []);
  workers[0].reply({ seq: 1, value: "A" });
  assert.deepEqual(replies(), [["reply", "A", "a"]]);
});

test("a failure the worker's handler caught is handed on, and the same worker takes the next request", () => {
  const { c, replies } = client();
  c.request(job("a"));
  workers[0].reply({ seq: 1, failed: "too large" });
  c.request(job("b"));
  assert.equal(workers.length, 1);
  assert.deepEqual(last(workers[0]), { text: "b", seq: 2 });
  workers[0].reply({ seq: 2, value: "B" });
  assert.deepEqual(replies(), [["failure", "too large", "a"], ["reply", "B", "b"]]);
});

test("an error out of the handler's reach: the request fails, and a new worker takes the next", () => {
  const cases = [
    ["the worker's own message", (w) => w.crash("boom"), "boom"],
    ["no message: the client's reason", (w) => w.crash(""), "it stopped"],
    ["a reply that cannot be read", (w) => w.garble(), "unreadable"],
  ];
  for (const [what, stop, reason] of cases) {
    workers = [];
    const { c, replies } = client();
    c.request(job("a"));
    stop(workers[0]);
    assert.equal(workers[0].terminated, true, what);
    assert.equal(workers.length, 2, what);
    assert.deepEqual(replies(), [["failure", reason, "a"]], what);
    c.request(job("b"));
    assert.deepEqual(workers[1].posted, [{ text: "b", seq: 2 }], what);
    workers[1].reply({ seq: 2, value: "B" });
    assert.deepEqual(replies().at(-1), ["reply", "B", "b"], what);
  }
});

test("the worker's error event is kept from the page's console", () => {
  client();
  assert.equal(workers[0].crash("boom"), true);
});

test("a crash while an older request runs: not handed on, and the newest goes to the new worker", () => {
  const { c, replies } = client();
  c.request(job("a"));
  c.request(job("b"));
  workers[0].crash("boom");
  assert.deepEqual(replies(), []);
  assert.deepEqual(workers[1].posted, [{ text: "b", seq: 2 }]);
  workers[1].reply({ seq: 2, value: "B" });
  assert.deepEqual(replies(), [["reply", "B", "b"]]);
});

test("a crash with nothing running fails nothing, and the next request goes to the new worker", () => {
  const { c, replies } = client();
  workers[0].crash("idle");
  assert.deepEqual(replies(), []);
  c.request(job("a"));
  assert.deepEqual(workers[1].posted, [{ text: "a", seq: 1 }]);
});

test("an input that throws fails its request, and the next one is sent", () => {
  const { c, replies } = client();
  c.request(() => { throw new Error("no text"); });
  assert.deepEqual(replies(), [["failure", "no text", null]]);
  assert.deepEqual(workers[0].posted, []);
  c.request(job("b"));
  assert.deepEqual(workers[0].posted, [{ text: "b", seq: 2 }]);
});

test("tell posts a message that has no reply, beside the requests", () => {
  const { c } = client();
  c.tell({ testFailure: "throw" });
  assert.deepEqual(workers[0].posted, [{ testFailure: "throw" }]);
});

test("busy after 100 ms of a request, not before; not busy once none runs", (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const { c, log } = client();
  c.request(job("a"));
  t.mock.timers.tick(99);
  assert.deepEqual(log, []);
  t.mock.timers.tick(1);
  assert.deepEqual(log, [["busy", true]]);
  c.request(job("b"));
  workers[0].reply({ seq: 1, value: "A" });
  assert.deepEqual(log, [["busy", true]], "still busy: the next request runs");
  workers[0].reply({ seq: 2, value: "B" });
  assert.deepEqual(log.slice(1), [["busy", false], ["reply", "B", "b"]]);
  c.request(job("c"));
  workers[0].reply({ seq: 3, value: "C" });
  t.mock.timers.tick(200);
  assert.deepEqual(log.slice(3), [["busy", false], ["reply", "C", "c"]], "a quick request is never said busy");
});
