/*
 * Runs the update flow. check fetches the manifest and records an Offer; download streams that
 * offer's package into a temporary file beside the executable while verifying its minisign
 * signature; install verifies it again while copying it over the executable. Offers and packages
 * are held in maps under one mutex, keyed by ids from one shared counter that callers use to name
 * them. close and destruction drop them and delete package files. Every call first passes
 * start_call, which refuses portable copies and clears stale leftovers once.
 */
#include "updater/updater.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "platform/file_time.hpp"
#include "platform/files.hpp"
#include "platform/fs.hpp"
#include "platform/output_file.hpp"
#include "platform/temp_name.hpp"
#include "updater/version.hpp"

namespace tolvik::updater {

namespace {

using commands::AppError;

std::unexpected<AppError> fail(std::string text) {
  return std::unexpected(AppError::other(std::move(text)));
}

constexpr std::string_view kPackagePrefix = ".tolvik-update-";

// Removes, from `dir`, the service's own files that a killed download or install left: packages
// and temporary copies untouched for an hour (younger ones may belong to a running copy).
void remove_leftovers(const std::string& dir) {
  // A directory that cannot be listed is skipped silently; leftovers are then simply kept.
  auto names = platform::list_dir(dir);
  if (!names) return;
  const auto cutoff = std::chrono::system_clock::now() - kLeftoverAge;
  for (const auto& name : *names) {
    if (!platform::is_temp_name(name, kPackagePrefix) &&
        !platform::is_temp_name(name, platform::kOwnTempPrefix, platform::kOwnTempSuffix)) {
      continue;
    }
    std::string path = platform::join(dir, name);
    // Entries of any kind other than File, such as a directory with a matching name, are left
    // alone.
    if (platform::entry_kind(path, false) != platform::EntryKind::File) continue;
    auto written = platform::last_write_time(path);
    if (written && *written < cutoff) (void)platform::remove_file(path);
  }
}

}  // namespace

json::Value offer_json(const Offer& offer) {
  json::Value v = json::Value::object();
  v["rid"] = offer.rid;
  v["version"] = offer.version;
  v["currentVersion"] = offer.current_version;
  // An absent date or absent notes are sent as JSON null rather than left out.
  v["date"] = offer.date ? json::Value(*offer.date) : json::Value(nullptr);
  v["body"] = offer.body ? json::Value(*offer.body) : json::Value(nullptr);
  return v;
}

json::Value download_message(const DownloadEvent& event) {
  json::Value v = json::Value::object();
  switch (event.kind) {
    case DownloadEvent::Kind::Started: {
      v["event"] = "Started";
      json::Value data = json::Value::object();
      if (event.content_length) data["contentLength"] = *event.content_length;
      v["data"] = std::move(data);
      break;
    }
    case DownloadEvent::Kind::Progress:
      v["event"] = "Progress";
      v["data"] = {{"chunkLength", event.chunk_length}};
      break;
    case DownloadEvent::Kind::Finished:
      v["event"] = "Finished";
      break;
  }
  return v;
}

Updater::Updater(Settings settings) : settings_(std::move(settings)) {}

Updater::~Updater() { release_all(); }

commands::AppResult<void> Updater::start_call() {
  if (settings_.portable) return fail("绿色版不提供在线升级，请下载新版本覆盖");
  // Leftovers are swept on the first call only, once per Updater, and only when the executable's
  // directory is known.
  std::call_once(tidied_, [&] {
    if (!settings_.executable.empty()) remove_leftovers(platform::parent_of(settings_.executable));
  });
  return {};
}

std::expected<std::optional<Manifest>, std::string> Updater::fetch_manifest(
    const std::string& url) const {
  std::string text;
  http::Limits limits = settings_.network;
  limits.max_bytes = kMaxFeedBytes;
  // The feed gets a 60-second total limit unless the settings already set one; packages keep the
  // settings' limit.
  if (limits.total_timeout.count() == 0) limits.total_timeout = std::chrono::seconds(60);
  http::Sink sink;
  sink.on_data = [&](std::span<const char> piece) -> std::optional<std::string> {
    text.append(piece.data(), piece.size());
    return std::nullopt;
  };
  auto got = http::get(url, limits, sink);
  if (!got) {
    return std::unexpected(fmt::format("获取更新清单失败 {}: {}", url, got.error()));
  }
  // 204 means the feed has no update: nullopt, without reading any text.
  if (*got == 204) return std::optional<Manifest>();
  auto manifest = read_manifest(text);
  if (!manifest) return std::unexpected(manifest.error());
  return std::optional<Manifest>(std::move(*manifest));
}

commands::AppResult<std::optional<Offer>> Updater::check() {
  if (auto p = start_call(); !p) return std::unexpected(p.error());
  if (settings_.endpoints.empty() || settings_.pubkey.empty()) return fail("更新服务未配置");
  auto key = parse_public_key(settings_.pubkey);
  if (!key) return fail(key.error());
  auto current = parse_version(settings_.current_version);
  if (!current) return fail("当前版本号无效: " + settings_.current_version);

  // Starts as an error so fetched always holds a value; the first endpoint that succeeds ends the
  // loop, and when all fail only the last endpoint's error is reported.
  std::expected<std::optional<Manifest>, std::string> fetched = std::unexpected(std::string());
  for (const auto& url : settings_.endpoints) {
    fetched = fetch_manifest(url);
    if (fetched) break;
  }
  if (!fetched) return fail(fetched.error());
  if (!*fetched) return std::optional<Offer>();
  Manifest& manifest = **fetched;
  auto offered = parse_version(manifest.version);
  if (!offered) return fail("更新清单的版本号无效: " + manifest.version);
  // An equal or older version means no offer; for example, 1.2.0 offered against a current 1.2.0
  // gives none.
  if (compare(*offered, *current) <= 0) return std::optional<Offer>();
  auto package = package_for(manifest, settings_.target);
  if (!package) return fail(package.error());

  std::lock_guard lock(mutex_);
  Offer offer{next_rid_++, manifest.version, settings_.current_version, manifest.pub_date,
              manifest.notes};
  offers_.emplace(offer.rid, HeldOffer{offer, *key, std::move(*package)});
  return std::optional<Offer>(std::move(offer));
}

// Returns a copy, so download can use the offer after the lock is released, even if close removes
// it in the meantime.
std::optional<Updater::HeldOffer> Updater::find_offer(Rid rid) {
  std::lock_guard lock(mutex_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

commands::AppResult<Rid> Updater::download(
    Rid offer_rid, const std::function<void(const DownloadEvent&)>& on_event) {
  if (auto p = start_call(); !p) return std::unexpected(p.error());
  auto offer = find_offer(offer_rid);
  if (!offer) return fail("没有这个更新，请重新检查更新");
  const std::string& url = offer->package.url;
  if (auto ok = http::check_address(url); !ok) return fail("下载更新失败: " + ok.error());
  // All the signature can tell before the package is at hand is checked before it is fetched:
  // its form, its key id, its signed comment, and the version signed in it, so a package of
  // another signed release is never installed under this offer's version.
  auto signature = parse_signature(offer->package.signature);
  if (!signature) return fail(signature.error());
  auto verifier = StreamVerifier::start(offer->key, *signature);
  if (!verifier) return fail(verifier.error());
  // trusted_field gives nullopt when the comment has no version field, which never equals the
  // offer's version, so such signatures are refused.
  if (trusted_field(*signature, "version") != offer->offer.version) {
    return fail("更新包版本与清单不符");
  }

  auto file =
      platform::OutputFile::create_temp(platform::parent_of(settings_.executable), kPackagePrefix);
  if (!file) return fail("无法在程序目录中创建更新文件: " + file.error().text());
  std::string path = file->path();
  // Every failure after the temporary file exists goes through discard, so no partial or
  // unverified package stays on disk.
  auto discard = [&](std::string text) {
    (void)platform::remove_file(path);
    return fail(std::move(text));
  };

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  http::Limits limits = settings_.network;
  limits.max_bytes = kMaxPackageBytes;
  http::Sink sink;
  sink.on_start = [&](std::optional<std::uint64_t> length) {
    announced = length;
    on_event({DownloadEvent::Kind::Started, length});
  };
  sink.on_data = [&](std::span<const char> piece) -> std::optional<std::string> {
    received += piece.size();
    // Stops the transfer once the bytes exceed the announced length; with 1000 announced, it fails
    // on the piece that brings the total to 1001.
    if (announced && received > *announced) {
      return fmt::format("安装包超过服务器声明的长度 ({} 字节)", *announced);
    }
    // Hashing and progress follow only a successful write, so the digest covers exactly the bytes
    // in the file.
    if (auto w = file->write(piece); !w) return "无法写入更新文件: " + w.error().text();
    verifier->update(std::string_view(piece.data(), piece.size()));
    on_event({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
    return std::nullopt;
  };
  auto got = http::get(url, limits, sink);
  if (!got) return discard(fmt::format("下载更新失败 {}: {}", url, got.error()));
  // A 204 reply, which http::get can return with no body, is refused here as a failed download.
  if (*got != 200) return discard(fmt::format("下载更新失败 {}: 服务器返回 HTTP {}", url, *got));
  // Closed before verifying, so a failed flush discards the file even if the bytes hashed
  // correctly.
  if (auto c = file->close(); !c) return discard("无法写入更新文件: " + c.error().text());
  on_event({DownloadEvent::Kind::Finished, std::nullopt});
  if (auto v = verifier->finish(); !v) return discard(v.error());

  std::lock_guard lock(mutex_);
  // Package ids come from the same counter as offer ids, so close can take either kind.
  Rid rid = next_rid_++;
  packages_.emplace(rid, HeldPackage{offer_rid, path, *signature, offer->key});
  return rid;
}

commands::AppResult<void> Updater::install(Rid offer_rid, Rid package_rid) {
  if (auto p = start_call(); !p) return std::unexpected(p.error());
  std::optional<HeldPackage> package;
  {
    std::lock_guard lock(mutex_);
    auto it = packages_.find(package_rid);
    if (it != packages_.end()) package = it->second;
  }
  if (!package) return fail("没有这个安装包，请重新下载");
  if (package->offer != offer_rid) return fail("安装包不属于这个更新");
  if (settings_.executable.empty()) return fail("安装更新失败: 无法确定程序文件的位置");
  // Verified again in pieces as it is copied, so the bytes that take the program's place are
  // the bytes checked.
  auto verifier = StreamVerifier::start(package->key, package->signature);
  if (!verifier) return fail(verifier.error());
  std::optional<std::string> refused;
  auto copied = platform::replace_with_copy(
      package->path, settings_.executable,
      [&](std::span<const char> piece) {
        verifier->update(std::string_view(piece.data(), piece.size()));
      },
      [&] {
        auto v = verifier->finish();
        // The finish result is kept in refused and checked before copied, so a failed signature
        // shows its own text rather than the copy's error.
        if (!v) refused = v.error();
        return v.has_value();
      });
  if (refused) return fail(*refused);
  if (!copied) {
    return fail(fmt::format("安装更新失败 {}: {}", settings_.executable, copied.error().text()));
  }
  return {};
}

commands::AppResult<void> Updater::install(Rid offer_rid) {
  if (auto p = start_call(); !p) return std::unexpected(p.error());
  std::optional<Rid> newest;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [rid, package] : packages_) {
      // packages_ is ordered by id and ids only grow, so the last match is the most recently
      // downloaded package.
      if (package.offer == offer_rid) newest = rid;
    }
  }
  if (!newest) return fail("没有这个更新的安装包，请先下载");
  return install(offer_rid, *newest);
}

bool Updater::close(Rid rid) {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mutex_);
    bool offer = offers_.erase(rid) > 0;
    for (auto it = packages_.begin(); it != packages_.end();) {
      // Closing an offer also closes every package downloaded for it; a package id closes just
      // that package.
      if (it->first == rid || (offer && it->second.offer == rid)) {
        paths.push_back(std::move(it->second.path));
        it = packages_.erase(it);
      } else {
        ++it;
      }
    }
    // Returns false only when rid held neither an offer nor a package.
    if (!offer && paths.empty()) return false;
  }
  for (const auto& path : paths) (void)platform::remove_file(path);
  return true;
}

void Updater::release_all() {
  std::map<Rid, HeldPackage> packages;
  {
    std::lock_guard lock(mutex_);
    offers_.clear();
    // Swapped out so the files are deleted outside the lock; offers hold no files and are simply
    // cleared.
    packages.swap(packages_);
  }
  for (const auto& [rid, package] : packages) (void)platform::remove_file(package.path);
}

}  // namespace tolvik::updater
