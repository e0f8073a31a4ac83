// Many runs off the page's thread: the module's script comes first in the same worker source,
// so this is the very module the page runs. Reports progress about a hundred times a batch.
'use strict';
const ready = TesmaraModule();
onmessage = async (event) => {
  const M = await ready;
  const { seed, runs, dist, rate } = event.data;
  const every = Math.max(1, Math.floor(runs / 100));
  M.onBatchProgress = (done) => {
    if (done % every === 0 || done === runs) postMessage({ progress: done });
  };
  const text = M.UTF8ToString(M._tesmara_batch(seed, runs, dist, rate));
  postMessage({ text });
};
