#include "LargeData.h"

#include "BenchSupport.h"

#include "store/Database.h"
#include "store/embedded/EmbeddedFunctions.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QDate>
#include <QStringList>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Fixed-seed linear congruential generator.
class Generator
{
public:
    explicit Generator(quint32 seed) : m_state(seed) {}
    quint32 next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(m_state >> 33);
    }
    int below(int bound) { return int(next() % quint32(bound)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 m_state;
};

const char* const productNames[] = {"Accounts", "Payroll",  "Inventory", "Billing",  "Clinic",
                                    "School",   "Hotel",    "Garments",  "Pharmacy", "Jewellery",
                                    "Textiles", "Hardware", "Transport", "Builders", "Bakery",
                                    "Optical",  "Mobiles",  "Books",     "Footwear", "Furniture"};
const char* const businessTypes[] = {"TEXTILE RETAIL", "ENGINEERING WORKS", "FANCY STORE",
                                     "MEDICAL SHOP",   "SUPERMARKET",       "HOTEL",
                                     "SCHOOL",         "HARDWARE"};
const char* const cities[] = {"Kochi",   "Thiruvananthapuram", "Kozhikode", "Thrissur", "Kannur", "Kollam",
                              "Chennai", "Coimbatore"};

// A key's text: four letters of its product, its number in base 36 and two check characters, so
// every key is different and can be written again from its number alone.
QByteArray cdKey(int number, int product)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    char text[32];
    char base36[8];
    quint32 n = quint32(number);
    for (int i = 6; i >= 0; --i, n /= 36)
        base36[i] = digits[n % 36];
    base36[7] = 0;
    const quint32 check = quint32(number) * 2654435761u;
    const char* name = productNames[product % 20];
    std::snprintf(text, sizeof text, "P%c%c%c-%s-%c%c%02d", name[0], name[1] & ~0x20, name[2] & ~0x20, base36,
                  digits[check % 36], digits[(check >> 8) % 36], product);
    return QByteArray(text);
}

QByteArray dateText(const QDate& date, int secondsIntoDay)
{
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(),
                  secondsIntoDay / 3600, secondsIntoDay / 60 % 60, secondsIntoDay % 60);
    return QByteArray(text);
}

struct SqliteHandle
{
    ~SqliteHandle()
    {
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
};

// Binds texts, NULL for a null QByteArray.
class Binder
{
public:
    explicit Binder(sqlite3_stmt* statement) : m_statement(statement) {}
    void text(int index, const QByteArray& value)
    {
        if (value.isNull())
            sqlite3_bind_null(m_statement, index);
        else
            sqlite3_bind_text(m_statement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    void number(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }

private:
    sqlite3_stmt* m_statement;
};

bool writeDealers(sqlite3* db, const LargeDataShape& shape, QString* error)
{
    SqliteHandle dealer; // statements only: the connection is the caller's
    SqliteHandle user;
    const bool prepared =
        sqlite3_prepare_v2(db,
                           "INSERT INTO tblDealer (DealerID, DealerName, sTATE, Active) VALUES (?, ?, ?, 1)",
                           -1, &dealer.statement, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO tblUser (UserName, Password, DealerID, DistributorID, Role, NAmeof) "
                           "VALUES (?, ?, ?, ?, 'DEALER', ?)",
                           -1, &user.statement, nullptr) == SQLITE_OK;
    bool ok = prepared;
    for (int d = 0; ok && d < shape.dealers; ++d) {
        const int id = firstLargeDealerId + d;
        const QByteArray name = "Dealer " + QByteArray::number(id) + " Systems";
        const QByteArray login = "dealer" + QByteArray::number(id);
        Binder dealerValues(dealer.statement);
        dealerValues.number(1, id);
        dealerValues.text(2, name);
        dealerValues.text(3, "Kerala");
        Binder userValues(user.statement);
        userValues.text(1, login);
        userValues.text(2, login);
        userValues.number(3, id);
        userValues.number(4, 1 + d % shape.distributors);
        userValues.text(5, name);
        ok = sqlite3_step(dealer.statement) == SQLITE_DONE && sqlite3_reset(dealer.statement) == SQLITE_OK &&
             sqlite3_step(user.statement) == SQLITE_DONE && sqlite3_reset(user.statement) == SQLITE_OK;
    }
    if (!ok)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    return ok;
}

// The database's packing (see EmbeddedFunctions::pack), written out for speed.
QByteArray packed(const QByteArray& key, const QByteArray& plain)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray text(plain.size() * 2, Qt::Uninitialized);
    char* out = text.data();
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const uchar byte = uchar(plain[i]) ^ uchar(key.isEmpty() ? 0 : key[i % key.size()]);
        *out++ = hex[byte >> 4];
        *out++ = hex[byte & 15];
    }
    return text;
}

// The indexes of the key table, dropped while it fills and made again after, which is quicker.
QStringList dropKeyIndexes(sqlite3* db, QString* error)
{
    QStringList definitions;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                       "tbl_name = 'tblClientDetails' AND sql IS NOT NULL",
                       -1, &statement, nullptr);
    QStringList names;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        definitions << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    for (const QString& name : names) {
        if (!runSql(db, ("DROP INDEX " + name).toUtf8().constData(), error))
            return {};
    }
    return definitions;
}

bool writeKeys(sqlite3* db, const LargeDataShape& shape, const QByteArray& packingKey, QString* error)
{
    SqliteHandle insert;
    const char* sql =
        "INSERT INTO tblClientDetails (InstID, CDKey, ProductName, ApplicationID, LIcenseDetails, "
        "CreationDate, ExpiryDate, DealerID, DistributorID, OLDCDKEY, CustCode, OrganisationName, CustName, "
        "address, Phone, MobileNo, emailID, RegCode, BusinessType, Area, InstallationDate, PurchaseDate, "
        "Status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db, sql, -1, &insert.statement, nullptr) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    Generator gen(shape.seed);
    std::vector<quint8> productOf(size_t(shape.keys));
    std::vector<std::vector<int>> keysOf(size_t(shape.dealers)); // each dealer's keys so far
    const QDate firstDay(2019, 1, 1);
    const int days = 8 * 365;
    Q_ASSERT(EmbeddedFunctions::pack(packingKey, "CL-1") == packed(packingKey, "CL-1"));
    auto pack = [&](const QByteArray& plain) { return packed(packingKey, plain); };

    for (int i = 0; i < shape.keys; ++i) {
        const int number = i + 1;
        const int dealer = gen.below(shape.dealers);
        const int product = gen.below(shape.products);
        productOf[size_t(i)] = quint8(product);
        const QDate created = firstDay.addDays(qint64(i) * days / shape.keys);
        const int second = gen.below(86400);
        const bool registered = !gen.chance(shape.freePercent);
        std::vector<int>& earlier = keysOf[size_t(dealer)];
        QByteArray oldKey;
        if (!earlier.empty() && gen.chance(shape.upgradedPercent)) {
            const int old = earlier[size_t(gen.below(int(earlier.size())))];
            oldKey = cdKey(old, productOf[size_t(old - 1)]);
        }
        earlier.push_back(number);

        Binder values(insert.statement);
        const QByteArray n = QByteArray::number(number);
        values.number(1, number);
        values.text(2, cdKey(number, product));
        values.text(3, QByteArray("Pellmark ") + productNames[product % 20]);
        values.number(4, 40 + product);
        values.text(5, "PO-" + QByteArray::number(created.year()) + "-" + n + " / " +
                           QByteArray::number(1 + gen.below(25)) + " licences");
        values.text(6, dateText(created, second));
        values.text(7, dateText(created.addYears(1), 0));
        values.number(8, firstLargeDealerId + dealer);
        values.number(9, 1 + dealer % shape.distributors);
        values.text(10, oldKey);
        if (registered) {
            const char* city = cities[gen.below(8)];
            values.text(11, pack("CL-" + n));
            values.text(12, pack("Organisation " + n));
            values.text(13, pack("Contact person " + n));
            values.text(14, pack("Street " + QByteArray::number(gen.below(500)) + ", " + city));
            values.text(15, pack("0484-" + QByteArray::number(2000000 + gen.below(8000000))));
            values.text(16, pack("9" + QByteArray::number(400000000 + gen.below(500000000))));
            values.text(17, pack("shop" + n + "@example.in"));
            values.text(18, pack("R" + n));
            values.text(19, businessTypes[gen.below(8)]);
            values.text(20, city);
            values.text(21, dateText(created.addDays(gen.below(60)), 0));
            values.text(22, dateText(created, 0));
            values.text(23, gen.chance(70) ? "AUTHORISED" : "WAITING FOR AUTHORISATION");
        } else {
            for (int column = 11; column <= 23; ++column)
                sqlite3_bind_null(insert.statement, column);
        }
        if (sqlite3_step(insert.statement) != SQLITE_DONE || sqlite3_reset(insert.statement) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(db));
            return false;
        }
    }
    return true;
}

} // namespace

bool writeLargeDatabase(const QString& path, const LargeDataShape& shape, const QString& packingKey,
                        QString* error)
{
    {
        Database schemaOnly(embeddedSettings(path));
        if (!schemaOnly.open(error))
            return false;
    }
    SqliteHandle handle;
    if (sqlite3_open(path.toUtf8().constData(), &handle.db) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle.db));
        return false;
    }
    // A file made for measuring: no journal, no waiting for the disk, room for the indexes.
    if (!runSql(handle.db,
                "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-131072; BEGIN", error))
        return false;
    const QStringList indexes = dropKeyIndexes(handle.db, error);
    bool ok = error->isEmpty() && writeDealers(handle.db, shape, error) &&
              writeKeys(handle.db, shape, packingKey.toUtf8(), error);
    for (const QString& index : indexes)
        ok = ok && runSql(handle.db, index.toUtf8().constData(), error);
    ok = ok && runSql(handle.db, "COMMIT", error);
    QString ignored;
    if (!ok)
        runSql(handle.db, "ROLLBACK", &ignored);
    return ok;
}

QString largeTableColumns()
{
    return QStringLiteral(
        "InstID, CDKey, ProductName, ApplicationID, LIcenseDetails, CreationDate, ExpiryDate, "
        "DealerID, DistributorID, OLDCDKEY, CustCode, OrganisationName, CustName, address, Phone, "
        "MobileNo, emailID, BusinessType, Area, Status");
}
