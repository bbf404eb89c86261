#include "store/migrations.h"

#include <map>
#include <set>
#include <string>

#include "store/log.h"
#include "store/record_references.h"
#include "store/store.h"
#include "store/table_walk.h"
#include "store/text.h"

namespace kaveno::store {

namespace {

constexpr std::string_view kInvoiceAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

RecordId idOf(const Record& record) { return record.at("id").get<RecordId>(); }

std::optional<std::string> textField(const Record& record, const char* field) {
  const auto found = record.find(field);
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void copyIfPresent(const Record& from, const char* field, Record& to, const char* as) {
  const auto found = from.find(field);
  if (found != from.end()) to[as] = *found;
}

// Version 24: products get a status from the retired isArchived flag.
void statusFromIsArchived(Store& store, const MigrationContext&) {
  rewriteEach(store, "products", [](Record& product) {
    const auto archived = product.find("isArchived");
    const bool wasArchived = archived != product.end() && *archived == true;
    bool changed = false;
    if (!product.contains("status")) {
      product["status"] = wasArchived ? "hidden" : "active";
      changed = true;
    }
    if (archived != product.end()) {
      product.erase("isArchived");
      changed = true;
    }
    return changed ? WalkAction::kSave : WalkAction::kKeep;
  });
}

// Version 34: one treasury per name, the first in key order kept. A later
// namesake that movements or sessions point at is kept as well (deleting it
// would orphan them) and logged for the owner to merge by hand.
void dedupeTreasuries(Store& store, const MigrationContext&) {
  std::set<std::string> seen;
  rewriteEach(store, "treasuries", [&](Record& treasury) {
    const std::optional<std::string> name = textField(treasury, "name");
    if (!name || seen.insert(*name).second) return WalkAction::kKeep;
    if (treasuryInUse(store, idOf(treasury))) {
      logLine("[Migration]", "أُبقي على صندوق مكرر الاسم لأن سجلات تشير إليه: " + *name + " #" +
                                 std::to_string(idOf(treasury)));
      return WalkAction::kKeep;
    }
    return WalkAction::kRemove;
  });
}

// Version 35: the queue's entries were written for the old tenant index.
void clearSyncQueue(Store& store, const MigrationContext&) { store.clear("syncQueue"); }

std::string randomInvoiceCode(RandomSource& random) {
  std::string code = "INV-";
  // 32 letters: a 32-bit draw modulo 32 is uniform.
  for (int i = 0; i < 8; ++i) code += kInvoiceAlphabet[random.nextU32() % kInvoiceAlphabet.size()];
  return code;
}

// Version 45: invoice codes made unique before version 46 indexes them so.
void dedupeInvoiceCodes(Store& store, const MigrationContext& context) {
  std::set<std::string> seen;
  rewriteEach(store, "sales", [&](Record& sale) {
    const std::optional<std::string> code = textField(sale, "invoiceCode");
    if (!code || code->empty()) return WalkAction::kKeep;
    if (seen.insert(*code).second) return WalkAction::kKeep;
    std::string fresh;
    do {
      fresh = randomInvoiceCode(context.random);
    } while (seen.contains(fresh));
    seen.insert(fresh);
    sale["invoiceCode"] = fresh;
    return WalkAction::kSave;
  });
}

// References that held a customer or supplier id now hold the party id; a
// number with no such customer or supplier is dropped.
void rewriteReferences(Store& store, const char* table, const char* field,
                       const std::map<RecordId, RecordId>& partyOf) {
  rewriteEach(store, table, [&](Record& record) {
    const auto value = record.find(field);
    if (value == record.end() || !value->is_number()) return WalkAction::kKeep;
    const double number = value->get<double>();
    const auto mapped = partyOf.find(static_cast<RecordId>(number));
    if (mapped == partyOf.end() || static_cast<double>(mapped->first) != number) {
      record.erase(field);
    } else {
      *value = mapped->second;
    }
    return WalkAction::kSave;
  });
}

// Version 47: customers and suppliers become parties.
void customersAndSuppliersIntoParties(Store& store, const MigrationContext& context) {
  std::map<RecordId, RecordId> customerParty;
  std::map<RecordId, RecordId> supplierParty;
  const auto moveInto = [&](const char* table, const char* partyType, std::map<RecordId, RecordId>& map) {
    rewriteEach(store, table, [&](Record& old) {
      Record party = Record::object();
      copyIfPresent(old, "name", party, "name");
      party["partyType"] = partyType;
      party["legalType"] = "individual";
      for (const char* field : {"phone", "email", "address", "notes"}) copyIfPresent(old, field, party, field);
      party["isActive"] = true;
      party["createdAt"] = context.now;
      party["updatedAt"] = context.now;
      if (std::string_view(partyType) == "customer") {
        copyIfPresent(old, "openingBalance", party, "openingBalance");
        copyIfPresent(old, "customerType", party, "priceTier");
      }
      map[idOf(old)] = store.add("parties", std::move(party));
      return WalkAction::kKeep;
    });
  };
  moveInto("customers", "customer", customerParty);
  moveInto("suppliers", "supplier", supplierParty);
  for (const char* table : {"sales", "customerPayments", "loyaltyRedemptions", "workOrders", "customerTasks"}) {
    rewriteReferences(store, table, "customerId", customerParty);
  }
  for (const char* table : {"purchases", "supplierPayments", "purchaseReturns"}) {
    rewriteReferences(store, table, "supplierId", supplierParty);
  }
}

// Version 49: barcodes trimmed and made unique before version 50 indexes them
// so. A later product with a code already taken gets code + "__dup" + its id
// and keeps the code in barcodeConflict, where the barcode lookup still
// finds it.
void dedupeProductBarcodes(Store& store, const MigrationContext&) {
  std::set<std::string> taken;  // every code as stored, so a "__dup" name never meets a real one
  rewriteEach(store, "products", [&](Record& product) {
    if (const auto value = product.find("barcode"); value != product.end()) taken.insert(barcodeText(*value));
    return WalkAction::kKeep;
  });
  std::set<std::string> seen;
  rewriteEach(store, "products", [&](Record& product) {
    const auto value = product.find("barcode");
    if (value == product.end()) return WalkAction::kKeep;
    const std::string code = barcodeText(*value);
    if (code.empty()) {
      product.erase("barcode");
      return WalkAction::kSave;
    }
    if (seen.insert(code).second) {
      if (*value == code) return WalkAction::kKeep;
      *value = code;
      return WalkAction::kSave;
    }
    std::string renamed = code + "__dup" + std::to_string(idOf(product));
    // Only a product whose real barcode is literally such a name could clash;
    // a clash would fail the unique index of version 50 and with it the
    // whole upgrade.
    for (int n = 2; taken.contains(renamed); ++n) {
      renamed = code + "__dup" + std::to_string(idOf(product)) + "_" + std::to_string(n);
    }
    taken.insert(renamed);
    *value = renamed;
    product["barcodeConflict"] = code;
    return WalkAction::kSave;
  });
}

// Version 51: shift cash movements without a treasury belong to the main cash
// treasury (the first of type "cash").
void shiftCashMovementsTreasury(Store& store, const MigrationContext&) {
  const std::optional<Record> cash = store.first("treasuries", "type", "cash");
  if (!cash) return;
  const RecordId treasuryId = idOf(*cash);
  rewriteEach(store, "shiftCashMovements", [&](Record& movement) {
    if (movement.contains("treasuryId") && !movement["treasuryId"].is_null()) return WalkAction::kKeep;
    movement["treasuryId"] = treasuryId;
    return WalkAction::kSave;
  });
}

}  // namespace

DataMigration dataMigrationFor(int version) {
  switch (version) {
    case 24: return statusFromIsArchived;
    case 34: return dedupeTreasuries;
    case 35: return clearSyncQueue;
    case 45: return dedupeInvoiceCodes;
    case 47: return customersAndSuppliersIntoParties;
    case 49: return dedupeProductBarcodes;
    case 51: return shiftCashMovementsTreasury;
    default: return nullptr;
  }
}

}  // namespace kaveno::store
