#pragma once
// The window's icon as the X11 property _NET_WM_ICON holds it: for each
// picture its width, its height and then its pixels row by row, each one
// CARDINAL of 0xAARRGGBB (alpha not premultiplied), the pictures one after
// another. The program's own icon is the tooth logo the build renders at 48,
// 128 and 256 pixels and carries inside the program. Pure functions.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vx/imaging/image_codec.hpp"

namespace vx::app {

// The property's values for `pictures`, in their order. Grey, grey with
// alpha, RGB and RGBA pictures of 8 or 16 bits are taken; fails on another
// form or on samples that do not fill the picture.
std::expected<std::vector<std::uint32_t>, std::string> icon_property(std::span<const vx::imaging::Picture> pictures);

// The property of the icon carried inside the program, smallest first. Fails
// when the build carried none (it renders the sizes with rsvg-convert).
std::expected<std::vector<std::uint32_t>, std::string> program_icon_property();

}  // namespace vx::app
