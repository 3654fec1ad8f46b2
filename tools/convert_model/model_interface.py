"""Tensor names and shapes of the embedded transcription model, as the plug-in binds them."""

OPSET = 17
IR_VERSION = 8

INPUT_NAME = "serving_default_input_2:0"
BATCH_DIM = "unk__749"
WINDOW_SAMPLES = 43844
FRAMES = 172
CONTOUR_BINS = 264
NOTE_BINS = 88

CONTOUR_NAME = "StatefulPartitionedCall:0"
NOTE_NAME = "StatefulPartitionedCall:1"
ONSET_NAME = "StatefulPartitionedCall:2"

# Output name -> (free batch dimension name, bins per frame), in output order.
OUTPUTS = {
    CONTOUR_NAME: ("unk__750", CONTOUR_BINS),
    NOTE_NAME: ("unk__751", NOTE_BINS),
    ONSET_NAME: ("unk__752", NOTE_BINS),
}
