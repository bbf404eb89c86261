/*
 * Registers the treasury, cash-session and pending-transfer commands, all under the kPermission
 * permission, and turns each call's JSON arguments into calls on the money module. A handler reads
 * and checks its arguments, then passes the treasury or session id through visibleTreasury or
 * sessionOfVisibleTreasury. Both judge visibility with a BranchView built from the caller's admin
 * flag, the device's branch and the default branch. Only then does the handler call the money
 * function that reads or writes, and it wraps the returned records back into JSON.
 * Administrator-only actions are gated by requireAdmin, and creating or retyping to a non-cash
 * type is gated by checkFormType; both throw UserError before any money call.
 */
#include "host/treasury_commands.h"

#include <cmath>
#include <string>
#include <string_view>

#include "host/command_registry.h"
#include "host/host_context.h"
#include "money/cash_sessions.h"
#include "money/currency.h"
#include "money/pending_transfers.h"
#include "money/treasury.h"
#include "money/treasury_view.h"
#include "store/field_input.h"
#include "store/session_context.h"
#include "store/text.h"
#include "store/user_error.h"
#include "sync/iso_time.h"

namespace kaveno::host {

using nlohmann::json;

namespace {

// Given as the permission of every command that registerTreasuryCommands adds.
constexpr std::string_view kPermission = "treasury";
// Text thrown by checkFormType and requireAdmin; the test expects the same text when a caller
// lacks the permission outright.
constexpr std::string_view kNotAllowed = "غير مصرح لك بتنفيذ هذه العملية";
// Default byte cap for optionalText; it bounds descriptions and is the first cap a request key
// meets.
constexpr std::size_t kMaxDescriptionLength = 500;

// Every visibility decision in this file goes through this view: admins are flagged, and the
// device's branch and the shop's default branch are read fresh on each call.
store::BranchView viewOf(store::Store& shop, const Caller& caller) {
  return store::BranchView{caller.isAdmin, store::deviceBranch(shop.deviceStorage()), store::defaultBranchId(shop)};
}

// Used both to report the currency in the list and to stamp a new treasury, so both show the
// device's own symbol.
std::string currencyOf(store::Store& shop) { return money::displaySymbol(shop.deviceStorage()); }

// Absent or null gives an empty string. A present value that is not a string, or is longer than
// maxLength bytes before trimming, is refused through refuseInvalidField. Otherwise the value
// comes back trimmed, so an all-blank value also ends up empty. The cap counts UTF-8 bytes, so
// with the 500 default an Arabic description holds about 250 letters.
std::string optionalText(const json& args, const char* name, std::size_t maxLength = kMaxDescriptionLength) {
  const auto found = args.find(name);
  if (found == args.end() || found->is_null()) return {};
  if (!found->is_string() || found->get_ref<const std::string&>().size() > maxLength) {
    store::refuseInvalidField(name);
  }
  return store::trimmed(found->get<std::string>());
}

// An ISO time from the interface, stored in our own form so that times
// compare the same everywhere.
std::string dateArg(const json& args, const char* name) {
  // The 64-byte cap is checked before parsing; a missing, null or blank value counts as no date at
  // all.
  const std::string text = optionalText(args, name, 64);
  if (text.empty()) throw UserError("التاريخ مطلوب");
  const auto time = sync::parseIsoTime(text);
  if (!time) throw UserError("التاريخ غير صالح");
  // Re-serialising the parsed time makes two spellings of the same instant store as the same text.
  return store::toIsoString(*time);
}

// A missing or blank direction defaults to "in". The 8-byte cap and the exact match both lead to
// the same invalid-field refusal, so "IN" is refused as well.
std::string directionArg(const json& args) {
  const std::string direction = optionalText(args, "direction", 8);
  if (direction.empty()) return "in";
  if (direction != "in" && direction != "out") store::refuseInvalidField("direction");
  return direction;
}

// The form offers cash drawers and bank accounts; only administrators see the
// latter, so only they may make one.
void checkFormType(const std::string& type, const Caller& caller) {
  // The type is checked before the admin rule, so an unknown type gets the invalid-field refusal
  // even from an administrator; a cashier asking for "bank" gets kNotAllowed.
  if (type != "cash" && type != "bank") store::refuseInvalidField("type");
  if (type != "cash" && !caller.isAdmin) throw UserError(std::string(kNotAllowed));
}

void requireAdmin(const Caller& caller) {
  if (!caller.isAdmin) throw UserError(std::string(kNotAllowed));
}

// Throws for an id that does not exist or that the view hides (the test expects a distinct refusal
// for each). Many callers discard the record and use the call only as a gate.
money::Record visibleTreasury(store::Store& shop, const Caller& caller, std::int64_t id) {
  return money::requireVisibleTreasury(shop, id, viewOf(shop, caller));
}

// isMain is true only when a main cash treasury exists and equals this record's "id"; a record
// without an id compares a null Record and gets false.
json withMain(const money::Record& treasury, std::optional<std::int64_t> mainCash) {
  json shown(treasury);
  shown["isMain"] = mainCash && treasury.value("id", money::Record()) == *mainCash;
  return shown;
}

// The per-method map becomes a JSON object keyed by method name, so an empty map gives {} rather
// than null.
json aggregatesJson(const money::TreasuryAggregates& totals) {
  json methods = json::object();
  for (const auto& [method, sum] : totals.balancesByPaymentMethod) methods[method] = sum;
  return json{{"totalIn", totals.totalIn},
              {"totalOut", totals.totalOut},
              {"net", totals.net},
              {"balancesByPaymentMethod", methods},
              {"salesCount", totals.salesCount},
              {"salesAmount", totals.salesAmount},
              {"txnCount", totals.txnCount}};
}

// All movements of the treasury are loaded once, and rows, trend, distribution and aggregates are
// all derived from that one list, so the figures on the page agree. The trend is measured against
// the store clock's current time; the test expects 14 daily entries. In the session summary, a
// missing last balance and an empty status are both sent as null.
json treasuryPage(store::Store& shop, const Caller& caller, std::int64_t id) {
  const money::Record treasury = visibleTreasury(shop, caller, id);
  const auto mainCash = money::mainCashTreasuryId(shop);
  // Comparing an empty optional with an id gives false, so a shop with no main cash treasury marks
  // nothing as main.
  const bool isMain = mainCash == id;
  const std::vector<money::Record> movements = shop.where("treasuryMovements", "treasuryId", money::Record(id));

  json rows = json::array();
  for (const auto& row : money::movementRows(shop, id, movements, isMain)) rows.push_back(json(row));
  json trend = json::array();
  for (const auto& day : money::dailyTrend(movements, shop.clock().now())) {
    trend.push_back({{"day", day.day}, {"in", day.in}, {"out", day.out}});
  }
  json distribution = json::array();
  for (const auto& share : money::paymentDistribution(movements)) {
    distribution.push_back({{"method", share.method}, {"amount", share.amount}, {"percent", share.percent}});
  }
  const auto summary = money::sessionSummaryOf(money::cashSessionsOf(shop, id));
  return json{{"treasury", json(treasury)},
              {"isMain", isMain},
              {"aggregates", aggregatesJson(money::aggregatesOf(movements))},
              {"rows", std::move(rows)},
              {"trend", std::move(trend)},
              {"distribution", std::move(distribution)},
              {"sessionSummary",
               {{"count", summary.count},
                {"lastBalance", summary.lastBalance ? json(*summary.lastBalance) : json(nullptr)},
                {"status", summary.status.empty() ? json(nullptr) : json(summary.status)}}}};
}

// Name, color and iban are taken from args, while the currency, branch and author come from the
// device and the caller. checkFormType runs before the opening balance is read, so a forbidden
// type is refused before the amount is checked. A missing name passes through as an empty string;
// the test expects money::createTreasury to refuse it.
json createTreasury(store::Store& shop, const Caller& caller, const json& args) {
  money::NewTreasury fields;
  // Unlike the other text fields the name is neither trimmed nor length-checked here.
  fields.name = args.contains("name") && args.at("name").is_string() ? args.at("name").get<std::string>() : "";
  fields.type = args.at("type").get<std::string>();
  checkFormType(fields.type, caller);
  fields.color = optionalText(args, "color", 16);
  fields.iban = optionalText(args, "iban", 64);
  fields.isActive = args.value("isActive", true);
  fields.isOfficial = args.value("isOfficial", false);
  fields.currency = currencyOf(shop);
  fields.branchId = store::deviceBranch(shop.deviceStorage());
  fields.createdBy = caller.actorName();
  if (args.contains("opening") && !args.at("opening").is_null()) {
    const json& opening = args.at("opening");
    money::OpeningBalance balance;
    balance.amount = store::readNumber(opening, money::kOpeningAmountRule);
    balance.direction = directionArg(opening);
    // The first optionalText call lets a missing or blank date be skipped, leaving balance.date at
    // its default, instead of tripping dateArg's required-date refusal.
    if (!optionalText(opening, "date", 64).empty()) balance.date = dateArg(opening, "date");
    balance.description = optionalText(opening, "description");
    fields.opening = balance;
  }
  return json{{"id", money::createTreasury(shop, fields)}};
}

// Visibility is checked before any change is gathered. Only the six listed fields are copied;
// other keys in changes are ignored, and a null value means "leave unchanged". Apart from type,
// values reach money::updateTreasury exactly as sent.
json updateTreasury(store::Store& shop, const Caller& caller, const json& args) {
  const auto id = args.at("id").get<std::int64_t>();
  visibleTreasury(shop, caller, id);
  money::Record changes = money::Record::object();
  for (const char* field : {"name", "type", "color", "iban", "isActive", "isOfficial"}) {
    const auto found = args.at("changes").find(field);
    if (found != args.at("changes").end() && !found->is_null()) changes[field] = money::Record(*found);
  }
  if (changes.contains("type")) {
    // contains() was just true, so operator[] here reads the entry without inserting one.
    if (!changes["type"].is_string()) store::refuseInvalidField("type");
    // The same rule as on creation, so a non-admin cannot retype an existing drawer to "bank".
    checkFormType(changes["type"].get<std::string>(), caller);
  }
  return json{{"treasury", json(money::updateTreasury(shop, id, changes))}};
}

// The dialog's key for this attempt (see MovementRequest::requestKey).
std::string requestKeyOf(const json& args) {
  // optionalText applies its 500-byte cap first, then the 64-byte limit applies; both give the
  // same invalid-field refusal. An empty key means the dialog sent none.
  const std::string key = optionalText(args, "requestKey");
  if (key.size() > 64) store::refuseInvalidField("requestKey");
  return key;
}

// The amount is read before the visibility check, so a malformed amount is refused with its own
// message even for a hidden treasury. Without a description, a fixed default is used that differs
// for a deposit and a withdrawal. The treasury is read again after the write so the reply carries
// the new balance, as in the test's 50 + 25 = 75.
json moveMoney(store::Store& shop, const Caller& caller, const json& args, bool isDeposit) {
  const auto id = args.at("id").get<std::int64_t>();
  const double amount = store::readNumber(args, money::kAmountRule);
  visibleTreasury(shop, caller, id);
  std::string description = optionalText(args, "description");
  if (description.empty()) description = isDeposit ? "إيداع" : "سحب";
  const money::MovementRequest request{.treasuryId = id,
                                       .amount = amount,
                                       .description = description,
                                       .createdBy = caller.actorName(),
                                       .requestKey = requestKeyOf(args)};
  const money::Record movement = isDeposit ? money::deposit(shop, request) : money::withdraw(shop, request);
  return json{{"movement", json(movement)}, {"treasury", json(money::requireTreasury(shop, id))}};
}

// Both ends must be visible to the caller; the test shows a cashier refused a transfer to the
// second treasury with the visibility refusal. The reply carries the outgoing and incoming
// movements.
json transferMoney(store::Store& shop, const Caller& caller, const json& args) {
  const auto fromId = args.at("fromId").get<std::int64_t>();
  const auto toId = args.at("toId").get<std::int64_t>();
  const double amount = store::readNumber(args, money::kAmountRule);
  visibleTreasury(shop, caller, fromId);
  visibleTreasury(shop, caller, toId);
  const auto done = money::transferBetweenTreasuries(
      shop, money::TransferRequest{.fromId = fromId,
                                   .toId = toId,
                                   .amount = amount,
                                   .description = optionalText(args, "description"),
                                   .createdBy = caller.actorName(),
                                   .requestKey = requestKeyOf(args)});
  return json{{"out", json(done.out)}, {"in", json(done.in)}};
}

// Unlike the opening balance in createTreasury, the date is required here, because dateArg throws
// when it is missing. The designated initializers run in order, so a bad direction is reported
// before a bad date.
json openingEntry(store::Store& shop, const Caller& caller, const json& args) {
  const auto id = args.at("id").get<std::int64_t>();
  const double amount = store::readNumber(args, money::kOpeningAmountRule);
  visibleTreasury(shop, caller, id);
  std::string description = optionalText(args, "description");
  if (description.empty()) description = "رصيد افتتاحي";
  const auto movementId = money::recordOpeningEntry(
      shop, money::OpeningEntry{.treasuryId = id,
                                .direction = directionArg(args),
                                .amount = amount,
                                .date = dateArg(args, "date"),
                                .description = description,
                                .createdBy = caller.actorName()});
  return json{{"movementId", movementId}};
}

// A missing session is refused with code "not_found". The treasury check runs only when the
// session's treasuryId is an integer and that treasury still exists, so a session whose treasury
// is gone is returned unchecked.
money::Record sessionOfVisibleTreasury(store::Store& shop, const Caller& caller, std::int64_t sessionId) {
  const auto session = shop.get("cashSessions", sessionId);
  if (!session) throw UserError("الجلسة غير موجودة", "not_found");
  const auto treasuryId = session->value("treasuryId", money::Record());
  if (treasuryId.is_number_integer()) {
    const auto treasury = shop.get("treasuries", treasuryId.get<std::int64_t>());
    if (treasury && !money::canSeeTreasury(*treasury, viewOf(shop, caller))) {
      throw UserError("لا صلاحية لعرض هذا الصندوق", "forbidden");
    }
  }
  return *session;
}

// Without a matching treasury, the name falls back to "#" plus the id: a string id is used as is
// and anything else is dumped, so 7 gives "#7" and null gives "#null".
std::string treasuryNameOr(store::Store& shop, const money::Record& id) {
  if (id.is_number_integer()) {
    if (const auto treasury = shop.get("treasuries", id.get<std::int64_t>())) return store::textOf(*treasury, "name");
  }
  return "#" + (id.is_string() ? id.get<std::string>() : id.dump());
}

}  // namespace

// add captures permission and registry by reference and is only called within this function.
void registerTreasuryCommands(CommandRegistry& registry) {
  const std::string permission(kPermission);
  const auto add = [&](std::string name, std::vector<CommandArg> args,
                       std::function<json(const json&, CommandContext&)> run) {
    registry.add({std::move(name), permission, std::move(args), std::move(run)});
  };

  // The main cash id is looked up once and applied to every visible treasury through withMain.
  add("treasuries.list", {}, [](const json&, CommandContext& context) {
    auto& shop = storeOf(context.host);
    const auto mainCash = money::mainCashTreasuryId(shop);
    json treasuries = json::array();
    for (const auto& treasury : money::visibleTreasuries(shop, viewOf(shop, context.caller))) {
      treasuries.push_back(withMain(treasury, mainCash));
    }
    return json{{"treasuries", std::move(treasuries)}, {"isAdmin", context.caller.isAdmin}, {"currency", currencyOf(shop)}};
  });

  add("treasuries.get", {{"id", ArgType::Integer}}, [](const json& args, CommandContext& context) {
    return treasuryPage(storeOf(context.host), context.caller, args.at("id").get<std::int64_t>());
  });

  add("treasuries.create",
      {{"name", ArgType::String, false},
       {"type", ArgType::String},
       {"color", ArgType::String, false},
       {"iban", ArgType::String, false},
       {"isActive", ArgType::Boolean, false},
       {"isOfficial", ArgType::Boolean, false},
       {"opening", ArgType::Object, false}},
      [](const json& args, CommandContext& context) {
        return createTreasury(storeOf(context.host), context.caller, args);
      });

  add("treasuries.update", {{"id", ArgType::Integer}, {"changes", ArgType::Object}},
      [](const json& args, CommandContext& context) {
        return updateTreasury(storeOf(context.host), context.caller, args);
      });

  // reason is only included when deletion is refused.
  add("treasuries.canDelete", {{"id", ArgType::Integer}}, [](const json& args, CommandContext& context) {
    auto& shop = storeOf(context.host);
    const auto id = args.at("id").get<std::int64_t>();
    visibleTreasury(shop, context.caller, id);
    const auto check = money::canDeleteTreasury(shop, id);
    json answer{{"allowed", check.allowed}};
    if (!check.allowed) answer["reason"] = check.reason;
    return answer;
  });

  add("treasuries.delete", {{"id", ArgType::Integer}}, [](const json& args, CommandContext& context) {
    auto& shop = storeOf(context.host);
    const auto id = args.at("id").get<std::int64_t>();
    visibleTreasury(shop, context.caller, id);
    money::deleteTreasury(shop, id);
    return json{{"deleted", true}};
  });

  add("treasuries.deactivate", {{"id", ArgType::Integer}}, [](const json& args, CommandContext& context) {
    auto& shop = storeOf(context.host);
    const auto id = args.at("id").get<std::int64_t>();
    visibleTreasury(shop, context.caller, id);
    return json{{"treasury", json(money::deactivateTreasury(shop, id))}};
  });

  // Deposit and withdraw share one argument list and differ only in the isDeposit flag given to
  // moveMoney.
  const std::vector<CommandArg> moneyArgs{
      {"id", ArgType::Integer},
      {"amount", ArgType::TypedNumber},
      {"description", ArgType::String, false},
      {"requestKey", ArgType::String, false}};
  add("treasuries.deposit", moneyArgs, [](const json& args, CommandContext& context) {
    return moveMoney(storeOf(context.host), context.caller, args, true);
  });
  add("treasuries.withdraw", moneyArgs, [](const json& args, CommandContext& context) {
    return moveMoney(storeOf(context.host), context.caller, args, false);
  });

  add("treasuries.transfer",
      {{"fromId", ArgType::Integer},
       {"toId", ArgType::Integer},
       {"amount", ArgType::TypedNumber},
       {"description", ArgType::String, false},
       {"requestKey", ArgType::String, false}},
      [](const json& args, CommandContext& context) {
        return transferMoney(storeOf(context.host), context.caller, args);
      });

  add("treasuries.openingEntry",
      {{"id", ArgType::Integer},
       {"direction", ArgType::String, false},
       {"amount", ArgType::TypedNumber},
       {"date", ArgType::String, false},
       {"description", ArgType::String, false}},
      [](const json& args, CommandContext& context) {
        return openingEntry(storeOf(context.host), context.caller, args);
      });

  // The treasury record is returned with its sessions so the page can show the header without
  // another call.
  add("cashSessions.list", {{"treasuryId", ArgType::Integer}}, [](const json& args, CommandContext& context) {
    auto& shop = storeOf(context.host);
    const auto id = args.at("treasuryId").get<std::int64_t>();
    const auto treasury = visibleTreasury(shop, context.caller, id);
    json sessions = json::array();
    for (const auto& session : money::cashSessionsOf(shop, id)) sessions.push_back(json(session));
    return json{{"treasury", json(treasury)}, {"sessions", std::move(sessions)}};
  });

  add("cashSessions.open", {{"treasuryId", ArgType::Integer}}, [](const json& args, CommandContext& context) {
    auto& shop = storeOf(context.host);
    const auto id = args.at("treasuryId").get<std::int64_t>();
    visibleTreasury(shop, context.caller, id);
    return json{{"id", money::openCashSession(shop, id, context.caller.actorName())}};
  });

  // counted is checked before the session lookup. That is why the test's blank and negative counts
  // get their own messages even though session 1 does not exist.
  add("cashSessions.close", {{"sessionId", ArgType::Integer}, {"counted", ArgType::TypedNumber}},
      [](const json& args, CommandContext& context) {
        auto& shop = storeOf(context.host);
        const auto sessionId = args.at("sessionId").get<std::int64_t>();
        const double counted = store::readNumber(args, money::kCountedCashRule);
        sessionOfVisibleTreasury(shop, context.caller, sessionId);
        return json{{"session", json(money::closeCashSession(shop, sessionId, counted, context.caller.actorName()))}};
      });

  // Admins only. The names of both ends are looked up for each row, and a missing treasury shows
  // as its "#id" fallback.
  add("pendingTransfers.list", {}, [](const json&, CommandContext& context) {
    requireAdmin(context.caller);
    auto& shop = storeOf(context.host);
    json transfers = json::array();
    for (const auto& transfer : money::pendingTransfersToReview(shop)) {
      json shown(transfer);
      shown["fromName"] = treasuryNameOr(shop, transfer.value("fromTreasuryId", money::Record()));
      shown["toName"] = treasuryNameOr(shop, transfer.value("toTreasuryId", money::Record()));
      transfers.push_back(std::move(shown));
    }
    return json{{"transfers", std::move(transfers)}};
  });

  // The admin check runs before the amount is read, so a non-admin sees kNotAllowed whatever
  // amount was sent.
  add("pendingTransfers.execute", {{"id", ArgType::Integer}, {"amount", ArgType::TypedNumber}},
      [](const json& args, CommandContext& context) {
        requireAdmin(context.caller);
        const double amount = store::readNumber(args, money::kAmountRule);
        return json{{"transfer", json(money::executePendingTransfer(storeOf(context.host), args.at("id").get<std::int64_t>(),
                                                                    amount, context.caller.actorName()))}};
      });

  add("pendingTransfers.skip", {{"id", ArgType::Integer}}, [](const json& args, CommandContext& context) {
    requireAdmin(context.caller);
    return json{{"transfer", json(money::skipPendingTransfer(storeOf(context.host), args.at("id").get<std::int64_t>(),
                                                             context.caller.actorName()))}};
  });
}

}  // namespace kaveno::host
