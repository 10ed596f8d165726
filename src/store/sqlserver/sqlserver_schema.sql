/*
    Pellmark dealer client: tables and packing functions for a test SQL Server database.

    Creates the tables the dealer client reads and writes, and the functions dbo.Pack_Send and
    dbo.Pack_Receive that store the client's personal columns packed. Existing tables are left
    as they are; the functions are replaced. Creates no logins, users or rows.

    Run against an existing database, for example:
        sqlcmd -S host,3300 -U sa -d PELLMARKONLINE -i sqlserver_schema.sql
*/

IF OBJECT_ID(N'dbo.tblUser', N'U') IS NULL
CREATE TABLE dbo.tblUser (
    UserName      VARCHAR(50),
    Password      VARCHAR(50),
    DealerID      INT,
    DistributorID INT,
    Role          VARCHAR(20),
    NAmeof        VARCHAR(100)
);
GO

IF OBJECT_ID(N'dbo.tblDealer', N'U') IS NULL
CREATE TABLE dbo.tblDealer (
    DealerID   INT NOT NULL PRIMARY KEY,
    DealerName VARCHAR(100),
    sTATE      VARCHAR(50),
    Active     INT
);
GO

IF OBJECT_ID(N'dbo.tblActiveVersion', N'U') IS NULL
CREATE TABLE dbo.tblActiveVersion (
    ActiveVersionID FLOAT
);
GO

IF OBJECT_ID(N'dbo.tblCities', N'U') IS NULL
CREATE TABLE dbo.tblCities (
    City  VARCHAR(100),
    state VARCHAR(50)
);
GO

IF OBJECT_ID(N'dbo.tblClientDetails', N'U') IS NULL
CREATE TABLE dbo.tblClientDetails (
    InstID              INT IDENTITY(1,1) PRIMARY KEY,
    CDKey               VARCHAR(50) UNIQUE,
    ProductName         VARCHAR(100),
    ApplicationID       INT,
    LIcenseDetails      VARCHAR(200),
    CreationDate        DATETIME,
    ExpiryDate          DATETIME,
    DealerID            INT,
    DistributorID       INT,
    OLDCDKEY            VARCHAR(50),
    CustCode            VARCHAR(400),
    OrganisationName    VARCHAR(400),
    CustName            VARCHAR(400),
    address             VARCHAR(1000),
    Phone               VARCHAR(400),
    MobileNo            VARCHAR(400),
    emailID             VARCHAR(400),
    RegCode             VARCHAR(1000),
    BusinessType        VARCHAR(100),
    Area                VARCHAR(100),
    InstallationDate    DATETIME,
    PurchaseDate        DATETIME,
    Status              VARCHAR(50),
    WarningNote         VARCHAR(200),
    ComputerName        VARCHAR(50),
    DealerName          VARCHAR(100),
    TotalPendingBalance MONEY,
    AMCCharges          MONEY,
    WarningStartDate    DATETIME,
    BlockStartDate      DATETIME,
    WarningMessage      VARCHAR(500),
    BlockMessage        VARCHAR(500)
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_Dealer_Creation'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_Dealer_Creation ON dbo.tblClientDetails (DealerID, CreationDate);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_Distributor'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_Distributor ON dbo.tblClientDetails (DistributorID);
GO

-- The free keys of a dealer or of a distribution, by product: the desk's product counts and lists.
IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_FreeByDealer'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_FreeByDealer ON dbo.tblClientDetails (DealerID, ProductName)
    WHERE OrganisationName IS NULL;
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes
               WHERE name = N'IX_tblClientDetails_FreeByDistributor'
                 AND object_id = OBJECT_ID(N'dbo.tblClientDetails'))
CREATE INDEX IX_tblClientDetails_FreeByDistributor ON dbo.tblClientDetails (DistributorID, ProductName)
    WHERE OrganisationName IS NULL;
GO

/*
    Packing: every byte of the value is XORed with the key's byte at the same position (the key
    repeating), and the result is written as uppercase hex. NULL stays NULL. DATALENGTH counts
    trailing blanks, which LEN would drop. An empty key leaves the bytes as they are.
*/
CREATE OR ALTER FUNCTION dbo.Pack_Send(@key NVARCHAR(50), @value VARCHAR(4000))
RETURNS VARCHAR(8000)
AS
BEGIN
    IF @value IS NULL
        RETURN NULL;

    DECLARE @keyBytes VARCHAR(50) = CONVERT(VARCHAR(50), @key);
    DECLARE @keyLength INT = ISNULL(DATALENGTH(@keyBytes), 0);
    DECLARE @length INT = DATALENGTH(@value);
    -- Built as binary so that a byte that XORs to zero is kept like any other.
    DECLARE @bytes VARBINARY(4000) = 0x;
    DECLARE @i INT = 1;
    DECLARE @byte INT;

    WHILE @i <= @length
    BEGIN
        SET @byte = ASCII(SUBSTRING(@value, @i, 1));
        IF @keyLength > 0
            SET @byte = @byte ^ ASCII(SUBSTRING(@keyBytes, (@i - 1) % @keyLength + 1, 1));
        SET @bytes = @bytes + CONVERT(BINARY(1), @byte);
        SET @i = @i + 1;
    END;

    RETURN CONVERT(VARCHAR(8000), CONVERT(VARBINARY(4000), @bytes), 2);
END;
GO

CREATE OR ALTER FUNCTION dbo.Pack_Receive(@key NVARCHAR(50), @packed VARCHAR(8000))
RETURNS VARCHAR(4000)
AS
BEGIN
    IF @packed IS NULL
        RETURN NULL;

    DECLARE @keyBytes VARCHAR(50) = CONVERT(VARCHAR(50), @key);
    DECLARE @keyLength INT = ISNULL(DATALENGTH(@keyBytes), 0);
    DECLARE @bytes VARBINARY(4000) = CONVERT(VARBINARY(4000), @packed, 2);
    DECLARE @length INT = DATALENGTH(@bytes);
    DECLARE @value VARCHAR(4000) = '';
    DECLARE @i INT = 1;
    DECLARE @byte INT;

    WHILE @i <= @length
    BEGIN
        SET @byte = CONVERT(INT, SUBSTRING(@bytes, @i, 1));
        IF @keyLength > 0
            SET @byte = @byte ^ ASCII(SUBSTRING(@keyBytes, (@i - 1) % @keyLength + 1, 1));
        SET @value = @value + CHAR(@byte);
        SET @i = @i + 1;
    END;

    RETURN @value;
END;
GO
