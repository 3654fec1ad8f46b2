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

  // One batch through both runtimes: this also exercises the free batch dimension.
  const batch = batchOf(kCases.map((c) => c.window));
  const shape = [kCases.length, kWindow, 1];
  const input = tf.tensor3d(batch, shape);
  const tfOut = tfModel.execute(input, kOutputs.map(([, tfName]) => tfName)).map((t) => t.dataSync());
  const ortOut = await session.run({'serving_default_input_2:0': new ort.Tensor('float32', batch, shape)});

  let failures = 0;
  kOutputs.forEach(([onnxName, , bins], o) => {
    const got = ortOut[onnxName];
    const expectedDims = [kCases.length, 172, bins];
    if (JSON.stringify(got.dims) !== JSON.stringify(expectedDims)) {
      console.log(`FAIL ${onnxName}: dims ${JSON.stringify(got.dims)}, expected ${JSON.stringify(expectedDims)}`);
      ++failures;
    }
  });
  if (failures) process.exit(1);

  for (const [c, testCase] of kCases.entries()) {
    for (const [o, [onnxName, tfName, bins]] of kOutputs.entries()) {
      const per = 172 * bins;
      const expected = tfOut[o].subarray(c * per, (c + 1) * per);
      const got = ortOut[onnxName].data.subarray(c * per, (c + 1) * per);
      let maxDiff = 0;
      let bad = 0;
      for (let i = 0; i < per; ++i) {
        if (!Number.isFinite(got[i]) || got[i] < 0 || got[i] > 1) ++bad;
        maxDiff = Math.max(maxDiff, Math.abs(got[i] - expected[i]));
      }
      if (Number.isNaN(maxDiff)) maxDiff = Infinity;
      const ok = bad === 0 && maxDiff <= testCase.tolerance;
      if (!ok) ++failures;
      console.log(`${ok ? 'ok  ' : 'FAIL'} ${testCase.name.padEnd(10)} ${onnxName} (${tfName}): ` +
                  `max |difference| ${maxDiff.toExponential(2)} (allowed ${testCase.tolerance}), ` +
                  `${bad} values not finite or outside 0..1`);
    }
  }
  process.exit(failures ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
