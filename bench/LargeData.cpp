#include "LargeData.h"

#include <sqlite3.h>

#include <QByteArray>

QString largeTableColumns()
{
    return QStringLiteral(
        "InstID, CDKey, ProductName, ApplicationID, LIcenseDetails, CreationDate, ExpiryDate, "
        "DealerID, DistributorID, OLDCDKEY, CustCode, OrganisationName, CustName, address, Phone, "
        "MobileNo, emailID, BusinessType, Area, Status");
}

bool writeLargeKeyTable(const QString& path, int rows, QString* error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    const char* insert =
        "INSERT INTO tblClientDetails (CDKey, ProductName, ApplicationID, LIcenseDetails, CreationDate, "
        "ExpiryDate, "
        "DealerID, DistributorID, OLDCDKEY, CustCode, OrganisationName, CustName, address, Phone, MobileNo, "
        "emailID, "
        "BusinessType, Area, Status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    sqlite3_stmt* statement = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = sqlite3_prepare_v2(db, insert, -1, &statement, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray texts[] = {"PACC-" + n.rightJustified(4, '0') + "-91QZ-2X8M",
                                    "Pellmark Accounts",
                                    "",
                                    "PO-2026-" + n + " / 10 licences",
                                    "2026-01-01 10:00:00",
                                    "2027-01-01 00:00:00",
                                    "",
                                    "",
                                    "",
                                    "CL-" + n,
                                    "Organisation " + n,
                                    "Contact person " + n,
                                    "Street " + n + ", Kochi",
                                    "0484-" + n,
                                    "98470" + n,
                                    "shop" + n + "@example.in",
                                    "TEXTILE RETAIL",
                                    "Kochi",
                                    "WAITING FOR AUTHORISATION"};
        for (int c = 0; c < 19; ++c)
            sqlite3_bind_text(statement, c + 1, texts[c].constData(), int(texts[c].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 3, 40 + i % 6);
        sqlite3_bind_int(statement, 7, 101 + i % 5);
        sqlite3_bind_int(statement, 8, 100);
        sqlite3_bind_null(statement, 9);
        ok = sqlite3_step(statement) == SQLITE_DONE && sqlite3_reset(statement) == SQLITE_OK;
    }
    if (!ok)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok;
}
