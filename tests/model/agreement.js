// Runs the original TensorFlow.js model (CPU backend) and the converted ONNX model (ONNX
// Runtime) on the same fixed windows and checks that their outputs agree.
// usage: node agreement.js DEPS_DIR TFJS_MODEL_DIR ONNX_MODEL
'use strict';
const fs = require('fs');
const path = require('path');

const [depsDir, tfjsModelDir, onnxModel] = process.argv.slice(2);
if (!onnxModel) {
  console.error('usage: node agreement.js DEPS_DIR TFJS_MODEL_DIR ONNX_MODEL');
  process.exit(2);
}
const fromDeps = (name) => require(path.join(path.resolve(depsDir), 'node_modules', name));
const tf = fromDeps('@tensorflow/tfjs-core');
fromDeps('@tensorflow/tfjs-backend-cpu');
const tfconv = fromDeps('@tensorflow/tfjs-converter');
const ort = fromDeps('onnxruntime-node');

const kSampleRate = 22050;
const kWindow = 43844;
const kOutputs = [
  // ONNX name, TensorFlow name, bins per frame
  ['StatefulPartitionedCall:0', 'Identity:0', 264],
  ['StatefulPartitionedCall:1', 'Identity_1:0', 88],
  ['StatefulPartitionedCall:2', 'Identity_2:0', 88],
];

// Deterministic noise: a 32-bit linear congruential generator mapped to -1..1.
function noise(seed, amplitude) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return amplitude * (state / 2147483648 - 1);
  };
}

function tones(partials) {
  const window = new Float32Array(kWindow);
  for (let i = 0; i < kWindow; ++i) {
    let sum = 0;
    for (const [hz, amplitude] of partials) sum += amplitude * Math.sin(2 * Math.PI * hz * i / kSampleRate);
    window[i] = sum;
  }
  return window;
}

function additiveChord(rootsHz) {
  const partials = [];
  for (const hz of rootsHz) {
    for (let harmonic = 1; harmonic <= 6; ++harmonic) partials.push([hz * harmonic, 0.12 / harmonic]);
  }
  return tones(partials);
}

function lowNoise() {
  const next = noise(12345, 0.001);
  return Float32Array.from({length: kWindow}, next);
}

// Windows and the largest difference allowed between the two runtimes. A pure tone leaves most
// constant-Q bins near the log floor, where float rounding differences are magnified.
const kCases = [
  {name: 'chord', window: additiveChord([220.0, 277.18, 329.63]), tolerance: 1e-4},
  {name: 'silence', window: new Float32Array(kWindow), tolerance: 1e-4},
  {name: 'low noise', window: lowNoise(), tolerance: 1e-4},
  {name: 'pure tone', window: tones([[440.0, 0.5]]), tolerance: 2e-3},
];

function loadTfjsModel(dir) {
  const json = JSON.parse(fs.readFileSync(path.join(dir, 'model.json'), 'utf8'));
  const shards = json.weightsManifest.flatMap((group) => group.paths)
      .map((file) => fs.readFileSync(path.join(dir, file)));
  const weights = Buffer.concat(shards);
  return tfconv.loadGraphModel(tf.io.fromMemory({
    modelTopology: json.modelTopology,
    weightSpecs: json.weightsManifest.flatMap((group) => group.weights),
    weightData: weights.buffer.slice(weights.byteOffset, weights.byteOffset + weights.byteLength),
    format: json.format,
    signature: json.signature,
  }));
}

function batchOf(windows) {
  const batch = new Float32Array(windows.length * kWindow);
  windows.forEach((w, i) => batch.set(w, i * kWindow));
  return batch;
}

async function main() {
  await tf.setBackend('cpu');
  const tfModel = await loadTfjsModel(tfjsModelDir);
  const session = await ort.InferenceSession.create(onnxModel, {
    intraOpNumThreads: 1, interOpNumThreads: 1, executionMode: 'sequential', graphOptimizationLevel: 'all',
  });

  // TensorFlow.js takes all windows as one batch; ONNX Runtime takes each as the plug-in
  // binds it, [1, 43844, 1], and then all of them once more as one batch.
  const batch = batchOf(kCases.map((c) => c.window));
  const batchShape = [kCases.length, kWindow, 1];
  const tfOut = tfModel.execute(tf.tensor3d(batch, batchShape), kOutputs.map(([, tfName]) => tfName))
      .map((t) => t.dataSync());
  const run = (data, shape) => session.run({'serving_default_input_2:0': new ort.Tensor('float32', data, shape)});
  const single = [];
  for (const c of kCases) single.push(await run(c.window, [1, kWindow, 1]));
  const batched = await run(batch, batchShape);

  let failures = 0;
  const report = (ok, text) => {
    if (!ok) ++failures;
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${text}`);
  };
  for (const [onnxName, , bins] of kOutputs) {
    const dims = JSON.stringify(batched[onnxName].dims);
    report(dims === JSON.stringify([kCases.length, 172, bins]), `batch of ${kCases.length}: ${onnxName} dims ${dims}`);
  }
  for (const [c, testCase] of kCases.entries()) {
    for (const [o, [onnxName, tfName, bins]] of kOutputs.entries()) {
      const per = 172 * bins;
      const expected = tfOut[o].subarray(c * per, (c + 1) * per);
      const got = single[c][onnxName].data;
      const inBatch = batched[onnxName].data.subarray(c * per, (c + 1) * per);
      let maxDiff = 0;
      let batchDiff = 0;
      let bad = 0;
      for (let i = 0; i < per; ++i) {
        if (!(got[i] >= 0 && got[i] <= 1)) ++bad;
        maxDiff = Math.max(maxDiff, Math.abs(got[i] - expected[i]));
        batchDiff = Math.max(batchDiff, Math.abs(inBatch[i] - got[i]));
      }
      if (Number.isNaN(maxDiff)) maxDiff = Infinity;
      if (Number.isNaN(batchDiff)) batchDiff = Infinity;
      report(bad === 0 && maxDiff <= testCase.tolerance && batchDiff <= testCase.tolerance,
             `${testCase.name.padEnd(10)} ${onnxName} (${tfName}): max |difference| ` +
             `${maxDiff.toExponential(2)}, in a batch ${batchDiff.toExponential(2)} ` +
             `(allowed ${testCase.tolerance}); ${bad} values not finite or outside 0..1`);
    }
  }
  process.exit(failures ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
