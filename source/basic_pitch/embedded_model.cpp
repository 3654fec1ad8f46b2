#include "basic_pitch/embedded_model.h"

// The build passes the model file's path as QVL_EMBEDDED_MODEL_PATH; the assembler copies
// its bytes into .rodata and records their count beside them.
#ifndef QVL_EMBEDDED_MODEL_PATH
#error "QVL_EMBEDDED_MODEL_PATH must name the model file to embed"
#endif

asm(R"(
    .section .rodata.qvl_basic_pitch_embedded_model, "a", @progbits
    .balign 64
    .globl qvl_basic_pitch_embedded_model
    .hidden qvl_basic_pitch_embedded_model
    .type qvl_basic_pitch_embedded_model, @object
qvl_basic_pitch_embedded_model:
    .incbin ")" QVL_EMBEDDED_MODEL_PATH R"("
qvl_basic_pitch_embedded_model_end:
    .size qvl_basic_pitch_embedded_model, qvl_basic_pitch_embedded_model_end - qvl_basic_pitch_embedded_model
    .balign 8
    .globl qvl_basic_pitch_embedded_model_size
    .hidden qvl_basic_pitch_embedded_model_size
    .type qvl_basic_pitch_embedded_model_size, @object
qvl_basic_pitch_embedded_model_size:
    .quad qvl_basic_pitch_embedded_model_end - qvl_basic_pitch_embedded_model
    .size qvl_basic_pitch_embedded_model_size, 8
    .previous
)");
