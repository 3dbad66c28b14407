// GLSL for the fixed-function pipeline: the vertex stage (pre-transformed
// vertices, or untransformed ones through WORLD * VIEW * PROJECTION without
// lighting) and the texture stages. Each distinct state combination has a key;
// the program cache compiles one program per key.
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/shader/glsl.h"

#include <string>
#include <vector>

namespace d3d9::gl {

// Vertex stage. Uniforms: bf_viewport (x, y, width, height of the viewport)
// for pre-transformed vertices; bf_wvp (mat4) and bf_posFixup otherwise.
std::string FixedVertexKey(const VertexLayout& layout);
std::string FixedVertexSource(const VertexLayout& layout, bool clipControl);
std::vector<shader::GlslVarying> FixedVertexOutputs(const VertexLayout& layout);
std::vector<shader::GlslAttribute> FixedVertexAttributes(const VertexLayout& layout);

// Texture stages reading the varyings in `inputs`. Uniforms: ff_s0..ff_s7
// (sampler i on unit i), bf_tfactor, bf_stageConst[8], bf_alphaRef (int).
// `alphaTest` is AlphaTestFunction of the draw.
std::string FixedPixelKey(const TextureStagesDesc& stages, CompareFunc alphaTest,
                          const std::vector<shader::GlslVarying>& inputs);
std::string FixedPixelSource(const TextureStagesDesc& stages, CompareFunc alphaTest,
                             const std::vector<shader::GlslVarying>& inputs);

// The alpha test in force (Always when off).
CompareFunc AlphaTestFunction(const PipelineDesc& desc);
// A translated pixel shader wrapped so that oC0's alpha is tested against
// bf_alphaRef (int 0..255) with `func`; the shader's own main is renamed.
std::string WithAlphaTest(const std::string& source, CompareFunc func);

} // namespace d3d9::gl
