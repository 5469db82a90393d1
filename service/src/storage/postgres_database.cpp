#include <libpq-fe.h>

#include <memory>
#include <unordered_map>

#include "storage/database.h"

namespace quillora::storage {
namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PostgresConnection final : public Connection {
public:
    explicit PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // The message may echo the host but never the password.
            std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw DatabaseError("cannot connect to PostgreSQL: " + msg);
        }
        script("SET client_min_messages = warning");
    }
    ~PostgresConnection() override { PQfinish(conn_); }

    Rows query(std::string_view sql, const Params& params) override {
        const std::string& name = prepare(sql, static_cast<int>(params.size()));
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (std::holds_alternative<std::nullptr_t>(params[i])) continue;
            if (auto n = std::get_if<std::int64_t>(&params[i])) texts[i] = std::to_string(*n);
            else texts[i] = std::get<std::string>(params[i]);
            values[i] = texts[i].c_str();
        }
        Result res(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(), nullptr,
                                  nullptr, 0),
                   &PQclear);
        check(res.get());
        Rows rows;
        int nrows = PQntuples(res.get()), ncols = PQnfields(res.get());
        rows.reserve(static_cast<std::size_t>(nrows));
        for (int r = 0; r < nrows; ++r) {
            std::vector<std::optional<std::string>> cells;
            cells.reserve(static_cast<std::size_t>(ncols));
            for (int c = 0; c < ncols; ++c) {
                if (PQgetisnull(res.get(), r, c)) cells.emplace_back(std::nullopt);
                else cells.emplace_back(std::string(PQgetvalue(res.get(), r, c), static_cast<std::size_t>(PQgetlength(res.get(), r, c))));
            }
            rows.emplace_back(std::move(cells));
        }
        return rows;
    }

    void script(std::string_view sql) override {
        std::string text(sql);
        Result res(PQexec(conn_, text.c_str()), &PQclear);
        check(res.get());
    }

    void begin(bool) override { script("BEGIN"); }
    void commit() override { script("COMMIT"); }
    void rollback() override {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) script("ROLLBACK");
    }
    bool healthy() const override {
        return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
    }

private:
    const std::string& prepare(std::string_view sql, int nparams) {
        std::string key(sql);
        auto it = prepared_.find(key);
        if (it != prepared_.end()) return it->second;
        std::string name = "q" + std::to_string(prepared_.size());
        Result res(PQprepare(conn_, name.c_str(), key.c_str(), nparams, nullptr), &PQclear);
        check(res.get());
        return prepared_.emplace(std::move(key), std::move(name)).first->second;
    }

    void check(PGresult* res) {
        auto st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
        std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
        throw DatabaseError("PostgreSQL: " + msg);
    }

    PGconn* conn_;
    std::unordered_map<std::string, std::string> prepared_;
};

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(std::string url) : url_(std::move(url)) {}
    std::unique_ptr<Connection> connect() override { return std::make_unique<PostgresConnection>(url_); }
    std::string_view backend() const override { return "postgres"; }

private:
    std::string url_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& url) { return std::make_unique<PostgresDatabase>(url); }

}  // namespace quillora::storage
