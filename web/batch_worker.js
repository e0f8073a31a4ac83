// Many runs off the page's thread: the module's script comes first in the same worker source,
// so this is the very module the page runs. Reports progress about a hundred times a batch,
// then the batch as the companion writes it in JSON (what the page reads), CSV and text.
'use strict';
let ready = null;
onmessage = async (event) => {
  const { wasm, words, seed, runs } = event.data;
  ready = ready || TesmaraModule({ wasmBinary: wasm });
  const M = await ready;
  const every = Math.max(1, Math.floor(runs / 100));
  M.onBatchProgress = (done) => {
    if (done % every === 0) postMessage({ progress: done });
  };
  const size = M.lengthBytesUTF8(words) + 1;
  const at = M._malloc(size);
  M.stringToUTF8(words, at, size);
  const json = M.UTF8ToString(M._tesmara_batch(at, seed, runs));
  M._free(at);
  postMessage({ json, csv: M.UTF8ToString(M._tesmara_batch_csv()), text: M.UTF8ToString(M._tesmara_batch_text()) });
};
