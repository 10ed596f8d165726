-- Tables of the embedded demo database. Text columns ignore case, as they do under the
-- default collation of the SQL Server database this one stands in for.

CREATE TABLE IF NOT EXISTS tblUser (
    UserName      VARCHAR(50)  COLLATE NOCASE,
    Password      VARCHAR(50)  COLLATE NOCASE,
    DealerID      INT,
    DistributorID INT,
    Role          VARCHAR(20)  COLLATE NOCASE,
    NAmeof        VARCHAR(100) COLLATE NOCASE
);

CREATE TABLE IF NOT EXISTS tblDealer (
    DealerID   INT PRIMARY KEY,
    DealerName VARCHAR(100) COLLATE NOCASE,
    sTATE      VARCHAR(50)  COLLATE NOCASE,
    Active     INT
);

CREATE TABLE IF NOT EXISTS tblActiveVersion (
    ActiveVersionID FLOAT
);

CREATE TABLE IF NOT EXISTS tblCities (
    City  VARCHAR(100) COLLATE NOCASE,
    state VARCHAR(50)  COLLATE NOCASE
);

-- InstID is the row id, so it is never NULL and numbers new rows by itself, like an IDENTITY column.
CREATE TABLE IF NOT EXISTS tblClientDetails (
    InstID              INTEGER PRIMARY KEY,
    CDKey               VARCHAR(50)   COLLATE NOCASE UNIQUE,
    ProductName         VARCHAR(100)  COLLATE NOCASE,
    ApplicationID       INT,
    LIcenseDetails      VARCHAR(200)  COLLATE NOCASE,
    CreationDate        DATETIME,
    ExpiryDate          DATETIME,
    DealerID            INT,
    DistributorID       INT,
    OLDCDKEY            VARCHAR(50)   COLLATE NOCASE,
    CustCode            VARCHAR(400)  COLLATE NOCASE,
    OrganisationName    VARCHAR(400)  COLLATE NOCASE,
    CustName            VARCHAR(400)  COLLATE NOCASE,
    address             VARCHAR(1000) COLLATE NOCASE,
    Phone               VARCHAR(400)  COLLATE NOCASE,
    MobileNo            VARCHAR(400)  COLLATE NOCASE,
    emailID             VARCHAR(400)  COLLATE NOCASE,
    RegCode             VARCHAR(1000) COLLATE NOCASE,
    BusinessType        VARCHAR(100)  COLLATE NOCASE,
    Area                VARCHAR(100)  COLLATE NOCASE,
    InstallationDate    DATETIME,
    PurchaseDate        DATETIME,
    Status              VARCHAR(50)   COLLATE NOCASE,
    WarningNote         VARCHAR(200)  COLLATE NOCASE,
    ComputerName        VARCHAR(50)   COLLATE NOCASE,
    DealerName          VARCHAR(100)  COLLATE NOCASE,
    TotalPendingBalance MONEY,
    AMCCharges          MONEY,
    WarningStartDate    DATETIME,
    BlockStartDate      DATETIME,
    WarningMessage      VARCHAR(500)  COLLATE NOCASE,
    BlockMessage        VARCHAR(500)  COLLATE NOCASE
);

CREATE INDEX IF NOT EXISTS IX_tblClientDetails_Dealer_Creation ON tblClientDetails (DealerID, CreationDate);
CREATE INDEX IF NOT EXISTS IX_tblClientDetails_Distributor ON tblClientDetails (DistributorID);

-- The free keys of a dealer or of a distribution, by product: the desk's product counts and lists.
CREATE INDEX IF NOT EXISTS IX_tblClientDetails_FreeByDealer
    ON tblClientDetails (DealerID, ProductName) WHERE OrganisationName IS NULL;
CREATE INDEX IF NOT EXISTS IX_tblClientDetails_FreeByDistributor
    ON tblClientDetails (DistributorID, ProductName) WHERE OrganisationName IS NULL;
