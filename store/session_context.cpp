/*
 * Reads and writes the per-device context kept in DeviceStorage: the device id, the sync identity
 * as JSON text and the device branch as decimal text. From these and the branches table it decides
 * which records a branch-bound user may see. branchViewOf gathers the three inputs once, and
 * isVisibleToBranch and visibleToBranch then filter records without touching storage again.
 */
#include "store/session_context.h"

#include <algorithm>
#include <cstdio>

#include "store/store.h"
#include "store/user_error.h"

namespace kaveno::store {

namespace {

// Accepts positive integers, or digit-only text of at most 18 characters, so stoll cannot
// overflow. Example: "42" gives 42, while "0", "-3", "4a" and 7.0 (not an integer) give none.
std::optional<std::int64_t> positiveInteger(const Record& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    const auto id = value.get<std::int64_t>();
    if (id > 0) return id;
    return std::nullopt;
  }
  // Ids written by older pages may be numeric text.
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    const auto id = std::stoll(text);
    if (id > 0) return id;
  }
  return std::nullopt;
}

// Branches are deleted softly: the record stays, with deletedAt set.
bool isDeletedBranch(const Record& branch) {
  const auto deletedAt = branch.find("deletedAt");
  return deletedAt != branch.end() && !deletedAt->is_null();
}

bool isTrue(const Record& record, const char* field) {
  const auto found = record.find(field);
  // Any non-zero number counts as true alongside boolean true, so isActive 1 marks an active
  // branch.
  return found != record.end() &&
         ((found->is_boolean() && found->get<bool>()) || (found->is_number() && found->get<double>() != 0));
}

}  // namespace

std::string newUuid(RandomSource& random) {
  // Fills the 16 bytes from four 32-bit words, taking the least significant byte of each word
  // first.
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const std::uint32_t word = random.nextU32();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  char text[37];
  // The buffer of 37 holds 32 hex digits, 4 dashes and the terminator.
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string deviceId(DeviceStorage& storage, RandomSource& random) {
  // An empty stored id is treated as missing and replaced with a new one.
  if (auto stored = storage.get(kDeviceIdKey); stored && !stored->empty()) return *stored;
  std::string id = newUuid(random);
  storage.set(kDeviceIdKey, id);
  // Another program on the same file may have stored its id first; the
  // storage's lock makes one of them win, and both must use that one.
  return storage.get(kDeviceIdKey).value_or(id);
}

std::optional<SyncIdentity> syncIdentity(const DeviceStorage& storage) {
  const auto text = storage.get(kSyncIdentityKey);
  if (!text) return std::nullopt;
  // Parses without exceptions: malformed text yields a discarded value, which then fails the
  // is_object check.
  const Record parsed = Record::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const auto tenant = parsed.find("tenantId");
  if (tenant == parsed.end() || !tenant->is_string() || tenant->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  const auto role = parsed.find("role");
  // A missing or non-string role becomes empty, which isAdminRole rejects.
  return SyncIdentity{tenant->get<std::string>(),
                      role != parsed.end() && role->is_string() ? role->get<std::string>() : ""};
}

void setSyncIdentity(DeviceStorage& storage, const SyncIdentity& identity) {
  storage.set(kSyncIdentityKey, Record{{"tenantId", identity.tenantId}, {"role", identity.role}}.dump());
}

void clearSyncIdentity(DeviceStorage& storage) { storage.remove(kSyncIdentityKey); }

std::optional<std::int64_t> deviceBranch(const DeviceStorage& storage) {
  const auto text = storage.get(kDeviceBranchKey);
  if (!text) return std::nullopt;
  // The stored text is wrapped as a string Record so it passes through the same digit check as ids
  // written as text.
  return positiveInteger(Record(*text));
}

void setDeviceBranch(DeviceStorage& storage, std::optional<std::int64_t> branchId) {
  if (!branchId) {
    storage.remove(kDeviceBranchKey);
    return;
  }
  if (*branchId <= 0) throw UserError("رقم الفرع غير صالح");
  storage.set(kDeviceBranchKey, std::to_string(*branchId));
}

bool isAdminRole(std::string_view role) { return role == "admin" || role == "owner"; }

std::optional<std::int64_t> defaultBranchId(Store& store) {
  // The first default branch that is not deleted and has a valid id wins.
  for (const Record& branch : store.where("branches", "isDefault", Record(true))) {
    if (isDeletedBranch(branch)) continue;
    if (auto id = positiveInteger(branch["id"])) return id;
  }
  return std::nullopt;
}

BranchView branchViewOf(const DeviceStorage& storage, Store& store) {
  const auto identity = syncIdentity(storage);
  // Without a stored identity the member is not treated as an administrator.
  return BranchView{identity && isAdminRole(identity->role), deviceBranch(storage), defaultBranchId(store)};
}

bool isVisibleToBranch(const Record& record, const BranchView& view) {
  if (view.isAdmin) return true;
  std::optional<std::int64_t> branch;
  if (const auto found = record.find("branchId"); found != record.end()) branch = positiveInteger(*found);
  // A missing or invalid branchId falls back to the default branch before the optionals are
  // compared. Example: a record without branchId with default branch 3 is visible on device branch
  // 3 and hidden from a device with no branch.
  if (!branch) branch = view.defaultBranchId;
  return branch == view.deviceBranchId;
}

std::vector<Record> visibleToBranch(std::vector<Record> records, const BranchView& view) {
  std::erase_if(records, [&view](const Record& record) { return !isVisibleToBranch(record, view); });
  return records;
}

std::vector<Record> switchableBranches(Store& store) {
  std::vector<Record> branches;
  for (const Record& branch : store.all("branches")) {
    // isActive must be present and truthy; a branch without the field is not offered.
    if (isDeletedBranch(branch) || !isTrue(branch, "isActive")) continue;
    branches.push_back(branch);
  }
  return branches;
}

}  // namespace kaveno::store
