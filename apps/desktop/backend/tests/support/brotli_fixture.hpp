/*
 * The constructor gathers paths and compressed streams in step, then makes from them the one table
 * that assets() lends out by reference, valid while the fixture lives.
 */
#pragma once
// Builds a CarriedAssets table from plain texts, compressing each with brotli
// as the build does.

#include <brotli/encode.h>

#include <map>
#include <string>
#include <vector>

#include "shell/assets.hpp"

namespace vx::app::testing {

class AssetFixture {
 public:
  AssetFixture(const std::map<std::string, std::string>& files, std::vector<std::string> hashes) {
    for (const auto& [path, text] : files) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
      std::size_t size = out.size();
      // `size` goes in as the buffer's capacity and comes back as the bytes written, which the
      // resize below cuts to.
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
      out.resize(size);
      paths_.push_back(path);
      streams_.push_back(std::move(out));
    }
    std::vector<CarriedFile> table;
    // Starts once both vectors have stopped growing, so no reallocation moves what an entry was
    // made from; entries follow the map's ascending path order.
    for (std::size_t i = 0; i < paths_.size(); ++i) table.push_back({paths_[i], streams_[i]});
    assets_ = std::make_unique<CarriedAssets>(std::move(table), std::move(hashes));
  }
  const CarriedAssets& assets() const { return *assets_; }

 private:
  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::unique_ptr<CarriedAssets> assets_;
};

}  // namespace vx::app::testing
