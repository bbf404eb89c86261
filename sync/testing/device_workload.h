#pragma once
// The scripted changes of one test device, shared by the device program
// (kaveno_sync_device) and the test that checks the cloud and the other
// devices afterwards. Step k of a device is a pure function of its seed, so
// the test knows every record the device made, edited and deleted without
// asking it; the device records how far it got in the same transaction as
// each step, so a device killed at any point resumes without doing a step
// twice or skipping one.

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "store/record.h"
#include "store/store.h"

namespace kaveno::sync::testing {

inline constexpr const char* kWorkloadTables[] = {"parties", "categories", "expenses", "products"};
// A local-only settings record: never captured, never pushed.
inline constexpr const char* kProgressKey = "testDeviceWorkloadStep";

struct WorkloadStep {
  enum class Kind { kCreate, kEdit, kRemove, kStockOnly };
  Kind kind;
  std::string table;
  store::RecordId id;
  store::Record fields;  // create: the record; edit and stock: the changed fields
};

// Creates, edits, deletes and stock-only product updates of the device's own
// records; ids come from the device's band so devices never collide.
inline std::vector<WorkloadStep> deviceWorkload(int device, std::uint32_t seed, int steps, store::RecordId band) {
  std::mt19937 random(seed * 7919u + static_cast<std::uint32_t>(device));
  std::vector<std::pair<std::string, store::RecordId>> live;
  std::vector<WorkloadStep> script;
  const auto pick = [&](std::uint32_t bound) { return static_cast<std::uint32_t>(random() % bound); };
  for (int k = 0; k < steps; ++k) {
    const std::string tag = "d" + std::to_string(device) + "-" + std::to_string(k);
    const std::uint32_t roll = pick(100);
    std::vector<std::size_t> products;
    for (std::size_t i = 0; i < live.size(); ++i) {
      if (live[i].first == "products") products.push_back(i);
    }
    if (live.empty() || roll < 45) {
      const std::string table = kWorkloadTables[pick(4)];
      const store::RecordId id = band + 1 + k;
      store::Record record{{"id", id}, {"origin", tag}, {"name", "record " + tag}};
      if (table == "expenses") {
        record["amount"] = 5 + pick(500);
        record["date"] = "2026-03-0" + std::to_string(1 + pick(9)) + "T10:00:00.000Z";
      }
      if (table == "products") {
        record["price"] = 1 + pick(90);
        record["stock"] = pick(40);
      }
      if (table == "parties") record["type"] = pick(2) == 0 ? "customer" : "supplier";
      live.emplace_back(table, id);
      script.push_back({WorkloadStep::Kind::kCreate, table, id, std::move(record)});
    } else if (roll < 60) {
      const std::size_t at = pick(static_cast<std::uint32_t>(live.size()));
      script.push_back({WorkloadStep::Kind::kRemove, live[at].first, live[at].second, store::Record::object()});
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (roll < 72 && !products.empty()) {
      const auto& [table, id] = live[products[pick(static_cast<std::uint32_t>(products.size()))]];
      script.push_back({WorkloadStep::Kind::kStockOnly, table, id, store::Record{{"stock", pick(100)}}});
    } else {
      const auto& [table, id] = live[pick(static_cast<std::uint32_t>(live.size()))];
      script.push_back({WorkloadStep::Kind::kEdit, table, id, store::Record{{"name", "edited " + tag}, {"note", tag}}});
    }
  }
  return script;
}

// The state the script leaves behind: the live records by (table, id), and
// the deleted ones.
struct WorkloadOutcome {
  std::map<std::pair<std::string, store::RecordId>, store::Record> live;
  std::vector<std::pair<std::string, store::RecordId>> deleted;
};

inline WorkloadOutcome outcomeOf(const std::vector<WorkloadStep>& script) {
  WorkloadOutcome outcome;
  for (const WorkloadStep& step : script) {
    const auto key = std::make_pair(step.table, step.id);
    switch (step.kind) {
      case WorkloadStep::Kind::kCreate:
        outcome.live[key] = step.fields;
        break;
      case WorkloadStep::Kind::kRemove:
        outcome.live.erase(key);
        outcome.deleted.push_back(key);
        break;
      case WorkloadStep::Kind::kEdit:
      case WorkloadStep::Kind::kStockOnly:
        for (const auto& [field, value] : step.fields.items()) outcome.live[key][field] = value;
        break;
    }
  }
  return outcome;
}

// Steps already done on this database.
inline int workloadProgress(store::Store& store) {
  const auto progress = store.get("settings", std::string(kProgressKey));
  return progress ? progress->at("value").get<int>() : 0;
}

// Applies step `index` and records the progress in one transaction.
inline void applyWorkloadStep(store::Store& store, const WorkloadStep& step, int index) {
  store.transaction({step.table, "settings"}, [&] {
    switch (step.kind) {
      case WorkloadStep::Kind::kCreate:
        store.add(step.table, step.fields);
        break;
      case WorkloadStep::Kind::kRemove:
        store.remove(step.table, step.id);
        break;
      case WorkloadStep::Kind::kEdit:
      case WorkloadStep::Kind::kStockOnly:
        store.update(step.table, step.id, step.fields);
        break;
    }
    store.put("settings", store::Record{{"id", kProgressKey}, {"value", index + 1}});
  });
}

}  // namespace kaveno::sync::testing
