// What the exports call in the page's script.
mergeInto(LibraryManager.library, {
  // After every run of a batch: the worker passes it on as progress.
  tesmara_batch_progress: function (runsDone) {
    if (Module.onBatchProgress) Module.onBatchProgress(runsDone);
  },
});
