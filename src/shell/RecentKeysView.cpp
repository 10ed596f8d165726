#include "shell/RecentKeysView.h"

#include "shell/MainWindowStatements.h"
#include "store/Database.h"
#include "store/SqlLiteral.h"

bool recreateRecentKeysView(Database& db, const PackedFields& packing)
{
    using namespace MainWindowStatements;
    if (db.engine() == Database::Engine::SqlServer) {
        if (db.execute(defineView(packing, QStringLiteral("ALTER"))).ok())
            return true;
        return db.execute(defineView(packing, QStringLiteral("Create"))).ok();
    }
    if (!db.beginTransaction())
        return false;
    db.execute(dropView()); // fails harmlessly when there is no view yet
    if (!db.execute(defineView(packing, QStringLiteral("Create"))).ok()) {
        db.rollback();
        return false;
    }
    return db.commit();
}

int addRecentKeysView(Batch& batch, Database& db, const PackedFields& packing)
{
    if (db.engine() != Database::Engine::SqlServer) {
        recreateRecentKeysView(db, packing);
        return -1;
    }
    const Statement alter = MainWindowStatements::defineView(packing, QStringLiteral("ALTER"));
    return batch.change(
        {QStringLiteral("EXEC(N'") + SqlLiteral::doubledQuotes(alter.text) + QStringLiteral("')"),
         alter.values});
}
