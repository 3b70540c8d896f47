// The colour functions of the shaders, evaluated on the GPU in f32 by a compute pass over the
// very GLSL text the modules carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "rk-platform/gpu_readback.h"
#include "rk-render/shader_sources.h"
#include "support/gpu_context.h"

namespace rk::render {
namespace {

// The numbers travel to the shader as floats and are compared there with the literals 0 to 7, so
// the order here must match the `if` chain of kEvaluator.
enum Function : int {
  kPq,
  kHlg,
  kReinhard,
  kRolloff,
  kSrgbOetf,
  kSrgbToLinear,
  kSrgbCurve,
  kNegativeBaseCurve
};

// Appended to the colour functions it calls. `r` starts at -1, which no case expects, so a
// function number without a branch shows up as a failed comparison.
constexpr const char* kEvaluator = R"(
#ifdef RK_COMPUTE
layout(local_size_x = 1) in;
// x: input, y: parameter, z: which function; the result goes to w.
layout(std430, binding = 0) buffer Cases { vec4 cases[]; };
void cs_evaluate() {
  uint i = gl_GlobalInvocationID.x;
  vec4 c = cases[i];
  int f = int(c.z);
  float r = -1.0;
  if (f == 0) r = pq_eotf(c.x);
  if (f == 1) r = hlg_eotf(c.x);
  if (f == 2) r = reinhard(c.x, c.y);
  if (f == 3) r = rolloff(c.x, c.y);
  if (f == 4) r = srgb_oetf(c.x);
  if (f == 5) r = srgb_to_linear(c.x);
  // The sRGB curve in parametric form, and a gamma curve whose a x + b goes below 0.
  if (f == 6) r = parametric_eotf(c.x, vec4(2.4, 0.94786733, 0.052132703, 0.07739938),
                                  vec4(0.04045, 0.0, 0.0, 0.0));
  if (f == 7) r = parametric_eotf(c.x, vec4(2.2, 1.0, -0.5, 0.0), vec4(0.0, 0.125, 0.0, 0.0));
  cases[i].w = r;
}
#endif
)";

// `parameter` is the white point for kReinhard and the headroom for kRolloff; the other functions
// ignore it. The tolerance is absolute, and 0 demands the exact value.
struct Case {
  Function function;
  float input, parameter, expected, tolerance;
};

TEST(ShaderFunctions, ReproduceTheReferenceValues) {
  platform::GpuDevice device = rk::testing::make_test_device();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN rows check that each guard turns a NaN into its lower bound: PQ, Reinhard and the sRGB
  // encoding give 0. Rolloff with headroom 1 has m = 0, so an input of 2 is cut to 1, while
  // Reinhard with white point 1 leaves 2 as it is.
  const Case cases[] = {
      {kPq, 0.0f, 0, 0.0f, 1e-6f},
      {kPq, 0.5807f, 0, 1.0001f, 2e-4f},
      {kPq, 0.75f, 0, 4.844f, 1e-3f},
      {kPq, 1.0f, 0, 49.26f, 5e-3f},
      {kPq, 2.0f, 0, 49.26f, 5e-3f},  // clamped to 1
      {kPq, nan, 0, 0.0f, 1e-6f},
      {kHlg, 0.5f, 0, 0.2497f, 1e-4f},
      {kHlg, 0.75f, 0, 1.0007f, 2e-4f},
      {kHlg, 1.0f, 0, 4.926f, 1e-3f},
      {kReinhard, 4.0f, 4, 1.0f, 1e-6f},
      {kReinhard, 1.0f, 4, 0.53125f, 1e-6f},
      {kReinhard, 2.0f, 1, 2.0f, 1e-6f},
      {kReinhard, -0.5f, 4, 0.0f, 0.0f},
      {kReinhard, nan, 4, 0.0f, 0.0f},
      {kRolloff, 2.0f, 4, 1.75f, 1e-5f},
      {kRolloff, 100.0f, 4, 3.912f, 1e-3f},
      {kRolloff, 2.0f, 1, 1.0f, 1e-6f},
      {kRolloff, -0.25f, 4, -0.25f, 0.0f},
      {kRolloff, 0.7f, 4, 0.7f, 0.0f},
      {kSrgbOetf, 2.0f, 0, 1.0f, 1e-6f},
      {kSrgbOetf, -1.0f, 0, 0.0f, 0.0f},
      {kSrgbOetf, nan, 0, 0.0f, 0.0f},
      {kSrgbOetf, 0.001f, 0, 0.01292f, 1e-6f},
      {kSrgbToLinear, 0.5f, 0, 0.21404f, 1e-5f},
      {kSrgbToLinear, 0.04f, 0, 0.04f / 12.92f, 1e-7f},
      {kSrgbCurve, 0.5f, 0, 0.21404f, 1e-4f},
      {kSrgbCurve, 0.02f, 0, 0.02f * 0.07739938f, 1e-7f},
      // (0.2 - 0.5) is below 0: held at 0, so the result is e = 0.125, not NaN.
      {kNegativeBaseCurve, 0.2f, 0, 0.125f, 1e-6f},
      {kNegativeBaseCurve, nan, 0, 0.125f, 1e-6f},
      {kNegativeBaseCurve, 1.0f, 0, std::pow(0.5f, 2.2f) + 0.125f, 1e-5f},
  };
  constexpr std::size_t count = std::size(cases);
  // One vec4 per case, 16 bytes, which is the array stride std430 gives the shader's `cases`. The
  // fourth float stays 0 until the shader writes its result there.
  std::vector<float> io(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    io[i * 4 + 0] = cases[i].input;
    io[i * 4 + 1] = cases[i].parameter;
    io[i * 4 + 2] = float(cases[i].function);
  }

  auto module = device.create_shader_module(
      {.label = "colour-functions", .glsl = colour_functions_glsl() + kEvaluator});
  auto layout = *device.create_bind_group_layout(
      {.label = "cases", .entries = {{0, platform::BindingType::StorageBuffer}}});
  auto pipeline = device.create_compute_pipeline({.label = "evaluate",
                                                  .layout = {"l", {layout}},
                                                  .module = module,
                                                  .entry_point = "cs_evaluate"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  // Storage lets the shader write its results in place, and CopySrc lets them be copied out for
  // the readback.
  auto buffer = *device.create_buffer_init(
      {.label = "cases",
       .size = io.size() * 4,
       .usage = platform::BufferUsage::Storage | platform::BufferUsage::CopySrc},
      std::as_bytes(std::span(io)));
  auto group = *device.create_bind_group(
      {.label = "cases", .layout = layout, .entries = {{0, platform::GpuBufferBinding{buffer}}}});
  auto encoder = device.create_command_encoder("evaluate");
  auto pass = encoder.begin_compute_pass("evaluate");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // The local size is 1, so one workgroup per case makes the invocation index run from 0 to count
  // - 1, each handling its own vec4.
  pass.dispatch_workgroups(std::uint32_t(count));
  pass.end();
  ASSERT_TRUE(device.queue().submit(*encoder.finish()));
  auto bytes = *platform::read_buffer(device, buffer);
  // Replaces the inputs with the GPU's copy of the whole array; input, parameter and function
  // number come back unchanged beside the result.
  std::memcpy(io.data(), bytes.data(), io.size() * 4);

  for (std::size_t i = 0; i < count; ++i) {
    const float result = io[i * 4 + 3];
    EXPECT_TRUE(std::isfinite(result)) << "case " << i;
    EXPECT_NEAR(result, cases[i].expected, cases[i].tolerance)
        << "case " << i << ": function " << cases[i].function << " of " << cases[i].input;
  }
}

}  // namespace
}  // namespace rk::render
