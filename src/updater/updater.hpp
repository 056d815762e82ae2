// The update service: checks the feed for a newer signed release, downloads its package beside
// the program with progress, verifies the signature, and installs the package as the new
// executable. The offer and the downloaded package are resources that the page holds by id and
// releases with `close`; a released or left-over package's file is deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "commands/app_error.hpp"
#include "json/record.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/settings.hpp"

namespace tolvik::updater {

using Rid = std::uint32_t;

// The feed is refused above this size.
inline constexpr std::uint64_t kMaxFeedBytes = 1 << 20;
// A package is refused above this size even when the server announces no length.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;
// The service's files beside the program older than this are left-overs of a killed download
// or install, removed at its first call.
inline constexpr std::chrono::hours kLeftoverAge{1};

// What `check` offers; "rid" names it in later calls.
struct Offer {
  Rid rid = 0;
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
};

// {"body", "currentVersion", "date", "rid", "version"}.
[[nodiscard]] json::Value offer_json(const Offer& offer);

// One message of a download, in order: Started once, Progress per piece, Finished once.
struct DownloadEvent {
  enum class Kind { Started, Progress, Finished } kind;
  std::optional<std::uint64_t> content_length;  // Started: when the server announced it
  std::uint64_t chunk_length = 0;               // Progress
};

// {"event":"Started","data":{"contentLength":N}} (no member without a length),
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
[[nodiscard]] json::Value download_message(const DownloadEvent& event);

class Updater {
 public:
  explicit Updater(Settings settings);
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;
  // Deletes every package still held.
  ~Updater();

  // The newer release the feed offers, or nullopt when it offers nothing newer.
  [[nodiscard]] commands::AppResult<std::optional<Offer>> check();

  // Downloads the offer's package, reporting each step to `on_event` (on the calling thread),
  // and verifies it in pieces as it arrives; returns the package's id. The signature's key id,
  // its trusted comment and the version signed in it ("version:X.Y.Z", which must be the
  // offer's) are checked before anything is fetched or written. A package that fails is
  // deleted.
  [[nodiscard]] commands::AppResult<Rid> download(
      Rid offer, const std::function<void(const DownloadEvent&)>& on_event);

  // Replaces the program file with the verified package of `offer`.
  [[nodiscard]] commands::AppResult<void> install(Rid offer, Rid package);
  // The same with the offer's most recent package.
  [[nodiscard]] commands::AppResult<void> install(Rid offer);

  // Releases a package (deleting its file), or an offer with every package downloaded for it;
  // false for an id it does not hold.
  bool close(Rid rid);

  // Releases everything (the program's exit).
  void release_all();

  [[nodiscard]] const Settings& settings() const { return settings_; }

 private:
  struct HeldOffer {
    Offer offer;
    PublicKey key;
    PlatformPackage package;
  };
  struct HeldPackage {
    Rid offer;
    std::string path;
    Signature signature;
    PublicKey key;
  };

  // Where every call begins: a portable copy is refused; the first call of an installed one
  // removes the left-overs of earlier runs.
  [[nodiscard]] commands::AppResult<void> start_call();
  // The feed's manifest; nullopt when the server answers that there is nothing new.
  [[nodiscard]] std::expected<std::optional<Manifest>, std::string> fetch_manifest(
      const std::string& url) const;
  [[nodiscard]] std::optional<HeldOffer> find_offer(Rid rid);

  Settings settings_;
  std::once_flag tidied_;
  std::mutex mutex_;
  Rid next_rid_ = 1;
  std::map<Rid, HeldOffer> offers_;
  std::map<Rid, HeldPackage> packages_;
};

}  // namespace tolvik::updater
