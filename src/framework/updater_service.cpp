// The update service behind the bridge: check, download (messages on the request's channel),
// install and download_and_install, each on a thread of its own so the window stays live. The
// page holds offers and packages by ids of the framework's resource table; closing one there
// releases it in the updater, which deletes a package's file.
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "framework/services.hpp"
#include "updater/service.hpp"
#include "updater/updater.hpp"

namespace tolvik::framework {

namespace {

using updater::Updater;

std::shared_ptr<Updater> shared_updater() {
  static auto instance = std::make_shared<Updater>(updater::build_settings());
  return instance;
}

// An offer or a package as the resource table holds it.
class UpdateResource {
 public:
  UpdateResource(std::shared_ptr<Updater> updater, updater::Rid rid)
      : updater_(std::move(updater)), rid_(rid) {
    std::lock_guard l(live_mutex());
    live().insert(this);
  }
  UpdateResource(const UpdateResource&) = delete;
  UpdateResource& operator=(const UpdateResource&) = delete;
  ~UpdateResource() {
    {
      std::lock_guard l(live_mutex());
      live().erase(this);
    }
    updater_->close(rid_);
  }
  [[nodiscard]] updater::Rid rid() const { return rid_; }

  // The updater's id behind the table's `rid`; nullopt when it names no update resource.
  static std::optional<updater::Rid> find(const ResourceTable& table, std::uint64_t rid) {
    auto held = table.get(rid);
    std::lock_guard l(live_mutex());
    if (!held || !live().contains(held.get())) return std::nullopt;
    return static_cast<const UpdateResource*>(held.get())->rid_;
  }

 private:
  static std::mutex& live_mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<const void*>& live() {
    static std::set<const void*> s;
    return s;
  }

  std::shared_ptr<Updater> updater_;
  updater::Rid rid_;
};

std::uint64_t hold(ResourceTable& table, updater::Rid rid) {
  return table.add(std::make_shared<UpdateResource>(shared_updater(), rid));
}

// The offer the request's "rid" names, or the request rejected.
std::optional<updater::Rid> offer_of(const Invocation& call, const Runtime& rt,
                                     std::string_view name) {
  commands::Payload payload(call.args());
  auto rid = commands::Args(name, payload).read<std::uint64_t>("rid");
  if (!rid) {
    call.reject(rid.error());
    return std::nullopt;
  }
  auto offer = UpdateResource::find(rt.resources, *rid);
  if (!offer) call.reject("没有这个更新，请重新检查更新");
  return offer;
}

void on_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

// Downloads and verifies the offer's package; its table id, or the request rejected.
std::optional<std::uint64_t> download(const Invocation& call, ResourceTable& table,
                                      updater::Rid offer) {
  auto package = shared_updater()->download(offer, [&](const updater::DownloadEvent& e) {
    if (call.channel()) call.channel()->send(updater::download_message(e));
  });
  if (!package) {
    call.reject(package.error().display());
    return std::nullopt;
  }
  return hold(table, *package);
}

void reply(const Invocation& call, const commands::AppResult<void>& r) {
  r ? call.resolve("null") : call.reject(r.error().display());
}

}  // namespace

Service updater_service() {
  Service s{"updater", {}};
  s.commands["check"] = [](const Invocation& call, Runtime& rt) {
    on_thread([call, &table = rt.resources] {
      auto offer = shared_updater()->check();
      if (!offer) return call.reject(offer.error().display());
      if (!*offer) return call.resolve("null");
      json::Value v = updater::offer_json(**offer);
      v["rid"] = hold(table, (*offer)->rid);
      call.resolve_json(v);
    });
  };
  s.commands["download"] = [](const Invocation& call, Runtime& rt) {
    auto offer = offer_of(call, rt, "plugin:updater|download");
    if (!offer) return;
    on_thread([call, &table = rt.resources, offer = *offer] {
      if (auto package = download(call, table, offer)) call.resolve(std::to_string(*package));
    });
  };
  // install {rid, package?}: the package that `download` replied with, else the offer's newest.
  s.commands["install"] = [](const Invocation& call, Runtime& rt) {
    constexpr std::string_view name = "plugin:updater|install";
    auto offer = offer_of(call, rt, name);
    if (!offer) return;
    commands::Payload payload(call.args());
    auto named = updater::install_package(commands::Args(name, payload), payload);
    if (!named) return call.reject(named.error());
    std::optional<updater::Rid> package;
    if (*named) {
      package = UpdateResource::find(rt.resources, **named);
      if (!package) return call.reject("没有这个安装包，请重新下载");
    }
    on_thread([call, offer = *offer, package] {
      auto& u = *shared_updater();
      reply(call, package ? u.install(offer, *package) : u.install(offer));
    });
  };
  s.commands["download_and_install"] = [](const Invocation& call, Runtime& rt) {
    auto offer = offer_of(call, rt, "plugin:updater|download_and_install");
    if (!offer) return;
    on_thread([call, &table = rt.resources, offer = *offer] {
      if (download(call, table, offer)) reply(call, shared_updater()->install(offer));
    });
  };
  return s;
}

void release_updates() { shared_updater()->release_all(); }

}  // namespace tolvik::framework
