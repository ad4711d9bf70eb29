/*
 * Exposes each repository operation as a registry command named "repository.<operation>".
 * Registrar adds the prefix and hands every handler the repository, the argument record and the
 * full command name, which the argument readers use in their errors. Each handler reads ids with
 * integerArg and records through InputReader members "input" or "patch", calls the repository, and
 * answers the result as JSON. Operations that return nothing answer null. The repository is held
 * by reference, so it must outlive the registry's commands.
 */
#include "core/api/repository_commands.h"

#include "bridge/arguments.h"
#include "core/api/input_readers.h"

namespace velmora::api {

using nlohmann::json;

namespace {

// Binds one registry to one repository so the handlers below can be written without capturing
// either.
class Registrar {
public:
    Registrar(CommandRegistry& registry, data::Repository& repository) : registry_(registry), repo_(repository) {}

    // `run` gets the repository, the argument record and the command's name.
    template <class Run>
    void add(const std::string& operation, Run run) {
        // The full name is built once and copied into the handler, so argument errors name the
        // command as the page called it.
        const std::string name = "repository." + operation;
        // The repository is captured by reference and the run callable by value; the stored
        // handler therefore depends on the repository still being alive when called.
        registry_.add(name, [&repo = repo_, name, run](const json& args) -> json { return run(repo, args, name); });
    }

private:
    CommandRegistry& registry_;
    data::Repository& repo_;
};

// Both id readers go through integerArg, so a missing or non-integer value throws an argument
// error naming the command.
Id idArg(const json& args, const std::string& command) { return bridge::integerArg(args, "id", command); }
Id productIdArg(const json& args, const std::string& command) { return bridge::integerArg(args, "productId", command); }
// Reads the "input" member as a whole record, used by creates and by full rewrites.
InputReader inputArg(const json& args, const std::string& command) {
    return InputReader::member(args, "input", command);
}
// Reads the "patch" member, used where an update changes only some fields.
InputReader patchArg(const json& args, const std::string& command) {
    return InputReader::member(args, "patch", command);
}

}  // namespace

void registerRepositoryCommands(CommandRegistry& registry, data::Repository& repository) {
    using R = data::Repository;
    using S = const std::string&;
    Registrar r(registry, repository);

    r.add("getSettings", [](R& repo, const json&, S) { return json(repo.getSettings()); });
    r.add("saveSettings", [](R& repo, const json& args, S cmd) {
        // Settings are changed through a patch; keys the patch carries beyond the known settings
        // land in otherKeys.
        const auto patch = readSettingsPatch(patchArg(args, cmd));
        json result = repo.saveSettings(patch);
        // Those extra keys are copied into the answer, overwriting any result key of the same
        // name, so the caller sees them echoed back.
        for (const auto& [key, value] : patch.otherKeys) result[key] = value;
        return result;
    });
    r.add("listSharedSettings", [](R& repo, const json&, S) { return json(repo.listSharedSettings()); });
    r.add("setSharedSetting", [](R& repo, const json& args, S cmd) {
        const auto key = bridge::stringArg(args, "key", cmd);
        const auto value = bridge::stringArg(args, "value", cmd);
        // The key and value are checked before the write, so a value that checkSharedSetting
        // rejects never reaches the repository.
        checkSharedSetting(key, value);
        repo.setSharedSetting(key, value);
        return json();
    });

    r.add("listProducts", [](R& repo, const json&, S) { return json(repo.listProducts()); });
    r.add("createProduct",
          [](R& repo, const json& args, S cmd) { return json(repo.createProduct(readProduct(inputArg(args, cmd)))); });
    r.add("updateProduct", [](R& repo, const json& args, S cmd) {
        // The id is read in its own statement so its check runs before the patch's; inside one
        // call the order of argument evaluation is unspecified.
        const Id id = idArg(args, cmd);
        // Products are updated from a patch, unlike orders, batches and categories, which are
        // rewritten from a full "input" record.
        repo.updateProduct(id, readProductPatch(patchArg(args, cmd)));
        return json();
    });
    r.add("listCostItems",
          [](R& repo, const json& args, S cmd) { return json(repo.listCostItems(productIdArg(args, cmd))); });
    r.add("replaceCostItems", [](R& repo, const json& args, S cmd) {
        const Id productId = productIdArg(args, cmd);
        // The reader spans the whole argument record with an empty path, and the items are read
        // from its "items" member next to productId.
        repo.replaceCostItems(productId, readCostItems(InputReader(args, "", cmd), "items"));
        return json();
    });
    r.add("listBatches",
          [](R& repo, const json& args, S cmd) { return json(repo.listBatches(productIdArg(args, cmd))); });
    r.add("createBatch", [](R& repo, const json& args, S cmd) {
        // readBatch is called with true here and with false in updateBatch.
        return json(repo.createBatch(readBatch(inputArg(args, cmd), true)));
    });
    r.add("updateBatch", [](R& repo, const json& args, S cmd) {
        const Id id = idArg(args, cmd);
        repo.updateBatch(id, readBatch(inputArg(args, cmd), false));
        return json();
    });
    r.add("deleteBatch", [](R& repo, const json& args, S cmd) {
        repo.deleteBatch(idArg(args, cmd));
        return json();
    });

    r.add("listOrders", [](R& repo, const json&, S) { return json(repo.listOrders()); });
    // The same create path that "orders.save" uses, but without its form checks, line dropping or
    // numbering; the caller supplies the full order.
    r.add("createOrder",
          [](R& repo, const json& args, S cmd) { return json(repo.createOrder(readOrder(inputArg(args, cmd)))); });
    r.add("updateOrder", [](R& repo, const json& args, S cmd) {
        const Id id = idArg(args, cmd);
        repo.updateOrder(id, readOrder(inputArg(args, cmd)));
        return json();
    });
    r.add("deleteOrder", [](R& repo, const json& args, S cmd) {
        repo.deleteOrder(idArg(args, cmd));
        return json();
    });
    // Sale lines are only listed here; no command writes them directly.
    r.add("listSaleLines", [](R& repo, const json&, S) { return json(repo.listSaleLines()); });

    r.add("listExpenseCategories", [](R& repo, const json&, S) { return json(repo.listExpenseCategories()); });
    r.add("createExpenseCategory", [](R& repo, const json& args, S cmd) {
        return json(repo.createExpenseCategory(readCategory(inputArg(args, cmd))));
    });
    r.add("updateExpenseCategory", [](R& repo, const json& args, S cmd) {
        const Id id = idArg(args, cmd);
        repo.updateExpenseCategory(id, readCategory(inputArg(args, cmd)));
        return json();
    });
    r.add("deleteExpenseCategory", [](R& repo, const json& args, S cmd) {
        repo.deleteExpenseCategory(idArg(args, cmd));
        return json();
    });

    r.add("listExpenses", [](R& repo, const json&, S) { return json(repo.listExpenses()); });
    r.add("createExpense",
          [](R& repo, const json& args, S cmd) { return json(repo.createExpense(readExpense(inputArg(args, cmd)))); });
    r.add("updateExpense", [](R& repo, const json& args, S cmd) {
        const Id id = idArg(args, cmd);
        // Expenses, like products and draws, are updated from a patch rather than a full record.
        repo.updateExpense(id, readExpensePatch(patchArg(args, cmd)));
        return json();
    });
    r.add("deleteExpense", [](R& repo, const json& args, S cmd) {
        repo.deleteExpense(idArg(args, cmd));
        return json();
    });

    r.add("listInventoryEntries", [](R& repo, const json&, S) { return json(repo.listInventoryEntries()); });
    // Inventory entries can be created and deleted but have no update command.
    r.add("createInventoryEntry", [](R& repo, const json& args, S cmd) {
        return json(repo.createInventoryEntry(readInventoryEntry(inputArg(args, cmd))));
    });
    r.add("deleteInventoryEntry", [](R& repo, const json& args, S cmd) {
        repo.deleteInventoryEntry(idArg(args, cmd));
        return json();
    });

    r.add("listDraws", [](R& repo, const json&, S) { return json(repo.listDraws()); });
    r.add("createDraw",
          [](R& repo, const json& args, S cmd) { return json(repo.createDraw(readDraw(inputArg(args, cmd)))); });
    r.add("updateDraw", [](R& repo, const json& args, S cmd) {
        const Id id = idArg(args, cmd);
        repo.updateDraw(id, readDrawPatch(patchArg(args, cmd)));
        return json();
    });
    r.add("deleteDraw", [](R& repo, const json& args, S cmd) {
        repo.deleteDraw(idArg(args, cmd));
        return json();
    });

    r.add("listBackups", [](R& repo, const json&, S) { return json(repo.listBackups()); });
    // A backup record is inserted from "input" and answered as the repository returns it.
    r.add("insertBackupRecord", [](R& repo, const json& args, S cmd) {
        return json(repo.insertBackupRecord(readBackupRecordInput(inputArg(args, cmd))));
    });
    r.add("deleteBackupRecord", [](R& repo, const json& args, S cmd) {
        repo.deleteBackupRecord(idArg(args, cmd));
        return json();
    });
}

}  // namespace velmora::api
