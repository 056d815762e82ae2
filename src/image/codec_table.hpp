// The entry table of the image codec module. The module (codec.cpp, the only code that uses
// libvips) fills it; the rest of the program reaches the codec through codec_loader.cpp, which
// loads the module on the first image command, so a command that never touches an image
// never maps libvips and the hundred libraries it brings.
#pragma once

#include <cstddef>

#include "image/codec.hpp"

namespace tolvik::image {

// Each codec function's type, named outside the table whose members reuse the names.
using StartCodecFn = decltype(&start_codec);
using DecodeFn = decltype(&decode);
using ToRgba8Fn = decltype(&to_rgba8);
using FromRgba8Fn = decltype(&from_rgba8);
using ResizeFn = decltype(&resize);
using RotateFn = decltype(&rotate);
using CropFn = decltype(&crop);
using RenderTextFn = decltype(&render_text);
using EncodeToMemoryFn = decltype(&encode_to_memory);
using EncodeFn = decltype(&encode);

struct CodecTable {
  // sizeof(CodecTable) as the module was built; a module of another build is refused.
  std::size_t size;
  StartCodecFn start;
  void (*ref)(VipsImage*);
  void (*unref)(VipsImage*);
  DecodeFn decode;
  ToRgba8Fn to_rgba8;
  FromRgba8Fn from_rgba8;
  ResizeFn resize;
  RotateFn rotate;
  CropFn crop;
  RenderTextFn render_text;
  EncodeToMemoryFn encode_to_memory;
  EncodeFn encode;
};

// Takes and drops a reference to an image: libvips itself in the module, its table elsewhere.
void ref_image(VipsImage* img);
void unref_image(VipsImage* img);

// The module's entry point, which returns its table.
inline constexpr const char* kCodecEntry = "tolvik_image_codec";

}  // namespace tolvik::image
