#include "store/embedded/DemoData.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Fixed-seed linear congruential generator, so the demo database is the same on every machine.
struct Generator
{
    quint64 state = 31337;

    quint32 next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state >> 33);
    }
    int below(int bound) { return int(next() % quint32(bound)); }
    bool chance(int percent) { return below(100) < percent; }
    QString letters(int count, QLatin1StringView alphabet)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QLatin1Char(alphabet.at(below(int(alphabet.size()))));
        return text;
    }
    QString code(int count) { return letters(count, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"_L1); }
    QString digits(int count) { return letters(count, "0123456789"_L1); }
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) { return items[below(int(N))]; }
};

// Builds "INSERT INTO <table> (<columns>) VALUES (<marks>)" one column at a time.
class Insert
{
public:
    void add(const char* column, const QVariant& value)
    {
        m_columns << QLatin1String(column);
        m_marks << u"?"_s;
        m_statement.values << value;
    }
    void addPacked(const char* column, const QString& value, const PackedFields& packing)
    {
        m_columns << QLatin1String(column);
        m_marks << packing.packValue(value, m_statement.values);
    }
    Statement into(const char* table)
    {
        m_statement.text = u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
            QLatin1String(table), m_columns.join(u", "_s), m_marks.join(u", "_s));
        return m_statement;
    }

private:
    QStringList m_columns;
    QStringList m_marks;
    Statement m_statement;
};

const QVariant noText{QMetaType::fromType<QString>()};

struct City
{
    const char *name, *state, *stdCode;
};

const City cities[] = {
    {"Kochi", "Kerala", "0484"},        {"Thiruvananthapuram", "Kerala", "0471"},
    {"Kozhikode", "Kerala", "0495"},    {"Thrissur", "Kerala", "0487"},
    {"Kannur", "Kerala", "0497"},       {"Kollam", "Kerala", "0474"},
    {"Alappuzha", "Kerala", "0477"},    {"Palakkad", "Kerala", "0491"},
    {"Malappuram", "Kerala", "0483"},   {"Kottayam", "Kerala", "0481"},
    {"Chennai", "Tamil Nadu", "044"},   {"Coimbatore", "Tamil Nadu", "0422"},
    {"Madurai", "Tamil Nadu", "0452"},  {"Bengaluru", "Karnataka", "080"},
    {"Mangaluru", "Karnataka", "0824"},
};

struct Product
{
    const char *name, *prefix;
    std::optional<int> applicationId;
};

const Product products[] = {
    {"Pellmark Accounts", "PACC", 11},  {"Pellmark Billing", "PBIL", 12},
    {"Pellmark Payroll", "PPAY", 13},   {"Pellmark Inventory", "PINV", 14},
    {"Pellmark GST Suite", "PGST", 15}, {"Pellmark Retail POS", "PPOS", std::nullopt},
};

// Who holds the keys, and how many each holds. The distributor holds a few keys itself.
struct Holder
{
    int dealerId;
    const char *name, *state;
    int keys;
};

const Holder holders[] = {
    {101, "Cochin Computers", "Kerala", 118}, {102, "Trivandrum Systems", "Kerala", 24},
    {105, "Cochin Computers", "Kerala", 16},  {106, "D'Souza Traders", "Tamil Nadu", 14},
    {107, "Thrissur Softlink", "Kerala", 16}, {100, "Malabar Distributors", "Kerala", 12},
};
constexpr int distributorId = 100;

struct Customer
{
    QString code, organisation, contact, address, phone, mobile, email, regCode, businessType, area, status;
    QDate purchase, installation;
};

struct ClientRow
{
    const Holder* holder = nullptr;
    const Product* product = nullptr;
    QDateTime created;
    QString key, licence, oldKey;
    std::optional<QDate> expiry;
    std::optional<Customer> customer;
    double pendingBalance = 0, amcCharges = 0;
    std::optional<QDate> warningStart, blockStart;
    QString warningMessage, blockMessage;
};

QString uniqueKey(Generator& gen, const Product& product, QSet<QString>& used)
{
    QString key;
    do {
        key = u"%1-%2-%3-%4"_s.arg(QLatin1String(product.prefix), gen.code(4), gen.code(4), gen.code(4));
    } while (used.contains(key));
    used.insert(key);
    return key;
}

// Distinct moments during office hours over the 400 days before today, oldest first.
QList<QDateTime> creationTimes(Generator& gen, const QDate& today, int count)
{
    // Each moment is counted in seconds back from the start of today, so larger is older.
    QSet<qint64> moments;
    while (moments.size() < count) {
        const qint64 day = 1 + gen.below(400);
        moments.insert(day * 86400 - (9 * 3600 + gen.below(11 * 3600)));
    }
    QList<qint64> secondsAgo = moments.values();
    std::sort(secondsAgo.begin(), secondsAgo.end(), std::greater<>());
    QList<QDateTime> times;
    for (qint64 moment : secondsAgo) {
        const qint64 day = moment / 86400 + 1;
        times << QDateTime(today.addDays(-day), QTime(0, 0).addSecs(int(day * 86400 - moment)));
    }
    return times;
}

// The number counts the registered customers, so every organisation name turns up in turn.
Customer makeCustomer(Generator& gen, const ClientRow& row, int number, const QDate& today)
{
    static const char* const organisations[] = {
        "O'Neil Traders",     "St. Mary's School",         "D'Cruz & Sons",        "Sree Durga Stores",
        "Lakshmi Textiles",   "Periyar Engineering Works", "Kairali Fancy Store",  "Zam Zam Wholesale",
        "Menon & Associates", "Bharath Agencies",          "Green Valley Traders", "Annapoorna Stores",
        "Royal Hardware",     "Vishnu Enterprises",        "Sahya Spices",         "Malabar Gold Fancy",
        "Kerala Electricals", "Al-Ameen Traders",          "Joseph's Bakery",      "Sea Breeze Textiles"};
    static const char* const contacts[] = {
        "Joseph D'Souza", "Mary O'Brien", "Anil Kumar",   "Fathima Beevi",  "Rajesh Menon", "Suresh Nair",
        "Thomas Kurian",  "Priya Pillai", "Abdul Rahman", "Deepa Varghese", "Mohan Das",    "Lekha Raj"};
    static const char* const streets[] = {"M.G. Road",   "Market Road", "Temple Road",    "Station Road",
                                          "Church Road", "Beach Road",  "Bypass Junction"};
    static const char* const businessTypes[] = {"TEXTILE RETAIL", "ENGINEERING WORKS", "FANCY STORE",
                                                "WHOLESALE DEALER", "ACCOUNTANT"};

    QList<const City*> nearby;
    for (const City& city : cities) {
        if (qstrcmp(city.state, row.holder->state) == 0)
            nearby << &city;
    }
    const City& city = *nearby.at(gen.below(int(nearby.size())));

    Customer customer;
    customer.code = u"CL-%1"_s.arg(10200 + 17 * number + gen.below(17));
    customer.organisation = QLatin1String(organisations[number % std::size(organisations)]);
    customer.contact = QLatin1String(gen.pick(contacts));
    customer.address = u"%1/%2, %3, %4"_s.arg(gen.below(30) + 1)
                           .arg(gen.below(900) + 100)
                           .arg(QLatin1String(gen.pick(streets)), QLatin1String(city.name));
    customer.phone = u"%1-2%2"_s.arg(QLatin1String(city.stdCode), gen.digits(6));
    customer.mobile = QString::number(7 + gen.below(3)) + gen.digits(9);
    customer.email =
        customer.organisation.toLower().remove(QRegularExpression(u"[^a-z0-9]"_s)) + u"@gmail.com"_s;
    customer.regCode = u"RG-%1-%2-%3-%4"_s.arg(gen.code(5), gen.code(5), gen.code(5), gen.code(5));
    customer.businessType = QLatin1String(gen.pick(businessTypes));
    customer.area = QLatin1String(city.name);
    customer.purchase = std::min(today, row.created.date().addDays(1 + gen.below(3)));
    customer.installation = std::min(today, customer.purchase.addDays(gen.below(4)));
    // Keys registered in the last few weeks are mostly still waiting for the company's approval.
    const bool recent = row.created.date().daysTo(today) < 20;
    customer.status = gen.chance(10) || recent ? u"WAITING FOR AUTHORISATION"_s : u"AUTHORISED"_s;
    return customer;
}

// Three customers with dues: one warned, one warned and since blocked, one with both notices ahead.
void addDueNotices(QList<ClientRow>& rows, const QDate& today)
{
    struct Notice
    {
        int warnInDays;
        std::optional<int> blockInDays;
    };
    const Notice notices[] = {{-30, std::nullopt}, {-5, -2}, {10, 40}};
    int next = 0;
    for (ClientRow& row : rows) {
        if (next == int(std::size(notices)))
            break;
        if (!row.customer || row.pendingBalance == 0)
            continue;
        const Notice& notice = notices[next++];
        const QString dealer = QLatin1String(row.holder->name);
        row.warningStart = today.addDays(notice.warnInDays);
        row.warningMessage =
            u"Your AMC of Rs. %1 is due. Please contact %2."_s.arg(row.amcCharges).arg(dealer);
        if (notice.blockInDays) {
            row.blockStart = today.addDays(*notice.blockInDays);
            row.blockMessage =
                u"This software is blocked for the customer's pending dues. Please contact %1."_s.arg(dealer);
        }
    }
}

QList<ClientRow> clientRows(const QDate& today)
{
    Generator gen;
    QList<ClientRow> rows;
    for (const Holder& holder : holders) {
        ClientRow row;
        row.holder = &holder;
        rows.insert(rows.size(), holder.keys, row);
    }
    for (qsizetype i = rows.size() - 1; i > 0; --i)
        std::swap(rows[i], rows[gen.below(int(i + 1))]);

    const QList<QDateTime> times = creationTimes(gen, today, int(rows.size()));
    QList<ClientRow*> ofDealer101;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].created = times.at(i);
        rows[i].product = &gen.pick(products);
        if (rows[i].holder->dealerId == 101)
            ofDealer101 << &rows[i];
    }

    // One customer's upgrades of Pellmark Accounts, each new key naming the key it replaces.
    const QList<ClientRow*> chain = {ofDealer101[5], ofDealer101[35], ofDealer101[65], ofDealer101[95]};
    for (ClientRow* row : chain)
        row->product = &products[0];

    QSet<QString> usedKeys;
    int registered = 0;
    for (ClientRow& row : rows) {
        row.key = uniqueKey(gen, *row.product, usedKeys);
        static const int licences[] = {2, 3, 5, 10, 25};
        row.licence = u"PO-%1-%2 / %3 licences"_s.arg(row.created.date().year())
                          .arg(gen.digits(4))
                          .arg(gen.pick(licences));
        if (!gen.chance(10))
            row.expiry = row.created.date().addYears(1 + gen.below(3));
        // Every key that a later one replaces was registered; the newest of the chain is not yet.
        const qsizetype link = chain.indexOf(&row);
        if (link >= 0 ? link < 3 : gen.chance(40))
            row.customer = makeCustomer(gen, row, registered++, today);
        if (row.customer && gen.chance(25)) {
            row.pendingBalance = 250.0 * (1 + gen.below(40));
            row.amcCharges = 1500.0 + 1000.0 * gen.below(4);
        }
    }

    for (int i = 1; i < chain.size(); ++i) {
        const QString& previous = chain[i - 1]->key;
        chain[i]->oldKey = i == 2 ? u"  %1  "_s.arg(previous) : previous;
        if (std::optional<Customer>& same = chain[i]->customer) {
            same->organisation = chain[0]->customer->organisation;
            same->contact = chain[0]->customer->contact;
            same->email = chain[0]->customer->email;
        }
    }
    // A replaced key that was never issued.
    ofDealer101[110]->oldKey = uniqueKey(gen, *ofDealer101[110]->product, usedKeys);

    addDueNotices(rows, today);
    return rows;
}

Statement clientStatement(const ClientRow& row, const PackedFields& packing)
{
    Insert insert;
    insert.add("CDKey", row.key);
    insert.add("ProductName", QLatin1String(row.product->name));
    if (row.product->applicationId)
        insert.add("ApplicationID", *row.product->applicationId);
    insert.add("LIcenseDetails", row.licence);
    insert.add("CreationDate", row.created);
    if (row.expiry)
        insert.add("ExpiryDate", *row.expiry);
    insert.add("DealerID", row.holder->dealerId);
    insert.add("DistributorID", distributorId);
    if (!row.oldKey.isEmpty())
        insert.add("OLDCDKEY", row.oldKey);
    if (const auto& c = row.customer) {
        const std::pair<const char*, QString> packed[] = {
            {"CustCode", c->code},    {"OrganisationName", c->organisation},
            {"CustName", c->contact}, {"address", c->address},
            {"Phone", c->phone},      {"MobileNo", c->mobile},
            {"emailID", c->email},    {"RegCode", c->regCode}};
        for (const auto& [column, value] : packed)
            insert.addPacked(column, value, packing);
        insert.add("BusinessType", c->businessType);
        insert.add("Area", c->area);
        insert.add("InstallationDate", c->installation);
        insert.add("PurchaseDate", c->purchase);
        insert.add("Status", c->status);
        insert.add("WarningNote", u"Online by dealer1"_s);
        insert.add("ComputerName", u"COUNTER-PC"_s);
        insert.add("DealerName", QLatin1String(row.holder->name));
    }
    insert.add("TotalPendingBalance", row.pendingBalance);
    insert.add("AMCCharges", row.amcCharges);
    if (row.warningStart) {
        insert.add("WarningStartDate", *row.warningStart);
        insert.add("WarningMessage", row.warningMessage);
    }
    if (row.blockStart) {
        insert.add("BlockStartDate", *row.blockStart);
        insert.add("BlockMessage", row.blockMessage);
    }
    return insert.into("tblClientDetails");
}

QList<Statement> plainInserts(const char* table, const QList<const char*>& columns,
                              const QList<QVariantList>& rows)
{
    QList<Statement> statements;
    for (const QVariantList& values : rows) {
        Insert insert;
        for (qsizetype i = 0; i < columns.size(); ++i)
            insert.add(columns.at(i), values.at(i));
        statements << insert.into(table);
    }
    return statements;
}

QList<Statement> userStatements()
{
    return plainInserts("tblUser", {"UserName", "Password", "DealerID", "DistributorID", "Role", "NAmeof"},
                        {{"dealer1", "dealer1", 101, 100, "DEALER", "Cochin Computers"},
                         {"dealer2", "it's-me", 102, 100, "DEALER", "Trivandrum Systems"},
                         {"distributor1", "distributor1", 100, 100, "DISTRIBUTOR", "Malabar Distributors"},
                         {"company1", "company1", 1, 1, "COMPANY", "Pellmark Head Office"},
                         {"company2", "company2", 1, 1, "company", "Pellmark Support"},
                         {"dealer5", "dealer5", 107, 100, "DEALER", noText}});
}

QList<Statement> dealerStatements()
{
    return plainInserts("tblDealer", {"DealerID", "DealerName", "sTATE", "Active"},
                        {{1, "Pellmark Software", "Kerala", 0},
                         {100, "Malabar Distributors", "Kerala", 1},
                         {101, "Cochin Computers", "Kerala", 1},
                         {102, "Trivandrum Systems", "Kerala", 1},
                         {103, "Calicut Infotech", "Kerala", 0},
                         {104, noText, "Kerala", 1},
                         {105, "Cochin Computers", "Kerala", 1},
                         {106, "D'Souza Traders", "Tamil Nadu", 1},
                         {107, "Thrissur Softlink", "Kerala", 1}});
}

QList<Statement> cityStatements()
{
    QList<QVariantList> rows;
    for (const City& city : cities)
        rows << QVariantList{city.name, city.state};
    return plainInserts("tblCities", {"City", "state"}, rows);
}

} // namespace

namespace DemoData {

QList<Statement> statements(const PackedFields& packing, const QDate& today)
{
    QList<Statement> all = userStatements() + dealerStatements() + cityStatements();
    for (const ClientRow& row : clientRows(today))
        all << clientStatement(row, packing);
    // Statistics of the filled tables, so that the free-key lists read their partial indexes.
    all << Statement{u"ANALYZE"_s, {}};
    return all;
}

} // namespace DemoData
