// A small file system of the test's own, for the cases about a full disk.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace arvolet::test {

// Makes a 4 MiB ext4 file system in a file, mounts it through a loop device
// where only a thread of its own sees it (a mount namespace of that thread's
// own, so nothing outlives the case), runs `body` there with the volume's
// root folder, and unmounts it. Nothing when `body` ran; otherwise why it
// could not: not root, no loop device, no mkfs.ext4, or Windows, where none
// is made. Blocks the calling thread.
std::optional<std::string> on_small_volume(const std::function<void(const std::filesystem::path& root)>& body);

// Fills the file system that holds `folder` until not one more block can
// be written, with the file `folder`/filler, which it gives.
std::filesystem::path fill_volume(const std::filesystem::path& folder);

}  // namespace arvolet::test
