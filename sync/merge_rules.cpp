// The conflict rules between a pulled record and the local one.

#include "sync/merge_rules.h"

#include <algorithm>
#include <string>

#include "sync/iso_time.h"

namespace kaveno::sync {

namespace {

using store::Record;

bool isInlineImage(const Record& value) {
  return value.is_string() && value.get_ref<const std::string&>().starts_with("data:");
}

bool hasImage(const Record& record) {
  const auto image = record.find("image");
  if (image == record.end() || image->is_null()) return false;
  return !image->is_string() || !image->get_ref<const std::string&>().empty();
}

// Later of two dates when both can be read; a date that cannot be read is
// never later than anything.
bool isLater(const Record& record, const Record& other, std::string_view field) {
  const auto a = record.find(std::string(field));
  const auto b = other.find(std::string(field));
  if (a == record.end() || b == other.end()) return false;
  const auto aTime = timeOf(*a);
  const auto bTime = timeOf(*b);
  return aTime && bTime && *aTime > *bTime;
}

int shiftRank(const Record& shift) {
  const auto status = shift.find("status");
  if (status == shift.end() || !status->is_string()) return 0;
  const std::string& text = status->get_ref<const std::string&>();
  if (text == "closed") return 3;
  if (text == "pending_review") return 2;
  if (text == "open") return 1;
  return 0;
}

// Sets `field` of `into` to the value in `from`, or removes it when `from`
// has none.
void copyField(Record& into, const Record& from, std::string_view field) {
  const std::string key(field);
  if (const auto value = from.find(key); value != from.end()) {
    into[key] = *value;
  } else {
    into.erase(key);
  }
}

Record mergeProduct(Record incoming, const Record& local) {
  if (const auto image = local.find("image"); image != local.end() && isInlineImage(*image) && !hasImage(incoming)) {
    incoming["image"] = *image;
  }
  if (const auto localImages = local.find("images"); localImages != local.end() && localImages->is_array()) {
    for (const Record& image : *localImages) {
      if (!isInlineImage(image)) continue;
      Record& images = incoming["images"];
      if (!images.is_array()) images = Record::array();
      if (std::find(images.begin(), images.end(), image) == images.end()) images.push_back(image);
    }
  }
  return incoming;
}

// The other fields of a record, before its derived figure is set.
Record mergeFields(std::string_view table, Record incoming, const std::optional<Record>& local) {
  if (!local) return incoming;
  if (table == "treasuries") {
    if (!isLater(*local, incoming, "updatedAt")) return incoming;
    Record kept = *local;
    copyField(kept, incoming, "balance");  // the cloud's figure, not this copy's
    return kept;
  }
  if (table == "shifts") {
    if (shiftRank(*local) > shiftRank(incoming)) {
      for (const std::string_view field : {"status", "endTime", "endingCash", "notes"}) copyField(incoming, *local, field);
    }
    return incoming;
  }
  if (table == "products") return mergeProduct(std::move(incoming), *local);
  return incoming;
}

}  // namespace

Record mergeIncoming(std::string_view table, Record incoming, const std::optional<Record>& local,
                     const FigureChanges& queued) {
  if (table == "staff") {
    // Even with no local record: a credential in the cloud copy came from a
    // faulty client and must not become a way in on this device.
    for (const std::string_view field : kStaffCredentialFields) incoming.erase(std::string(field));
    if (!local) return incoming;
    for (const std::string_view field : kStaffCredentialFields) {
      if (const auto value = local->find(std::string(field)); value != local->end()) incoming[std::string(field)] = *value;
    }
    return incoming;
  }
  Record merged = mergeFields(table, std::move(incoming), local);
  if (const store::DerivedFigure* figure = store::derivedFigureOf(table)) addQueuedChanges(merged, *figure, queued);
  return merged;
}

}  // namespace kaveno::sync
