/*
 * Assigns each table one sync policy and answers lookups on it. Tables from kSyncTables get kSync
 * with no reason, and the fifteen tables below carry another policy and a reason text. allPolicies
 * joins both lists once; tablePolicies, syncPolicyOf and syncPolicyName work from that, while
 * isSyncTable reads only kSyncTables. toSupabaseTable maps a local table name to its remote one.
 */
#include "store/sync_policy.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kaveno::store {

namespace {

// The 15 must match the entries: more fail to compile, and fewer leave empty trailing entries.
constexpr std::array<TablePolicy, 15> kUnsynchronised = {{
    {"partyRiskAssessments", SyncPolicy::kDerived,
     "مُشتقّ بالكامل من بيانات مُزامَنة أصلاً؛ نقله تكرار يفتح سطح خادم بلا فائدة"},
    {"notifications", SyncPolicy::kDerived,
     "تُولَّد محلياً من بيانات مُزامَنة (مخزون/ديون/ورديات)؛ يُعاد توليدها بعد أي استرداد"},
    {"settings", SyncPolicy::kLocalOnly,
     "إعدادات المتجر تنتقل بمسارها الخاص إلى السحابة، لا بمغلّف الجداول"},
    {"reminders", SyncPolicy::kLocalOnly,
     "تنبيهات مجدولة على الجهاز؛ مزامنتها تُطلق نفس التذكير على كل جهاز مرتبط"},
    {"branchTransfers", SyncPolicy::kLocalOnly,
     "لا مقابل سحابي له؛ أي تغيير في الطابور سيفشل خمس مرات ثم يُسقط"},
    {"branchTransferItems", SyncPolicy::kLocalOnly, "تابع لـbranchTransfers ويشاركه نفس القيد"},
    {"branchPriceOverrides", SyncPolicy::kLocalOnly,
     "لا مقابل سحابي بعد — يبقى محلياً حتى مواصفة الفروع"},
    {"auditLogs", SyncPolicy::kLocalOnly,
     "سجلّ تدقيق ينمو بلا حدّ ويوثّق فعل هذا الجهاز؛ نقله يُضخّم حجم المزامنة بلا قيمة تشغيلية"},
    {"b2bLinks", SyncPolicy::kExternal,
     "يملكه مستأجران؛ يمرّ بمحرّك B2B المستقل لا بمغلّف tenant_id (R-001)"},
    {"b2bOrders", SyncPolicy::kExternal,
     "يملكه مستأجران؛ يمرّ بمحرّك B2B المستقل لا بمغلّف tenant_id (R-001)"},
    {"b2bOrderItems", SyncPolicy::kExternal,
     "يملكه مستأجران؛ يمرّ بمحرّك B2B المستقل لا بمغلّف tenant_id (R-001)"},
    {"b2bOrderEvents", SyncPolicy::kExternal,
     "يملكه مستأجران؛ يمرّ بمحرّك B2B المستقل لا بمغلّف tenant_id (R-001)"},
    {"b2bOutbox", SyncPolicy::kInfra, "طابور إرسال B2B — حالة نقل عابرة لا بيانات مستخدم"},
    {"syncQueue", SyncPolicy::kInfra,
     "طابور المزامنة نفسه — حالة نقل عابرة، واستعادته تُعيد بثّ عمليات قديمة"},
    {"tenantRegistry", SyncPolicy::kInfra,
     "ربط الجهاز بالمستأجر؛ استعادته من نسخة جهاز آخر تخلط الهويّات"},
}};

const std::vector<TablePolicy>& allPolicies() {
  // Built on the first call by a static initialisation that C++ runs once even across threads, and
  // kept for the program's life, so the spans returned by tablePolicies stay valid.
  static const std::vector<TablePolicy> kAll = [] {
    std::vector<TablePolicy> all;
    for (std::string_view table : kSyncTables) all.push_back({table, SyncPolicy::kSync, {}});
    all.insert(all.end(), kUnsynchronised.begin(), kUnsynchronised.end());
    return all;
  }();
  return kAll;
}

}  // namespace

std::span<const TablePolicy> tablePolicies() { return allPolicies(); }

// This is a linear search where the first match wins, and sync tables come first; a table in
// neither list gives nullopt.
std::optional<SyncPolicy> syncPolicyOf(std::string_view table) {
  for (const TablePolicy& entry : allPolicies()) {
    if (entry.table == table) return entry.policy;
  }
  return std::nullopt;
}

bool isSyncTable(std::string_view table) {
  return std::find(kSyncTables.begin(), kSyncTables.end(), table) != kSyncTables.end();
}

std::string_view syncPolicyName(SyncPolicy policy) {
  switch (policy) {
    case SyncPolicy::kSync: return "sync";
    case SyncPolicy::kDerived: return "derived";
    case SyncPolicy::kLocalOnly: return "local-only";
    case SyncPolicy::kExternal: return "external";
    case SyncPolicy::kInfra: return "infra";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

// camelCase becomes snake_case one capital letter at a time: branchPriceOverrides becomes
// branch_price_overrides, and a leading capital would yield a leading underscore.
std::string toSupabaseTable(std::string_view localTable) {
  if (localTable == "tasks") return "sync_tasks";  // the one name off the rule
  std::string name;
  for (char c : localTable) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      name += '_';
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      name += c;
    }
  }
  return name;
}

}  // namespace kaveno::store
