/*
 * Keeps the English and Russian text of each TextId in one array and hands back the one asked for.
 * On the first call of text, a function-local static Index is built that maps each id's numeric
 * value to a pointer into kEntries, so every later lookup is one array access. kEntries and the
 * index both have static storage duration, so the references that text returns stay valid for the
 * rest of the program. An id that is out of range, or that has no entry, gets one shared empty
 * string instead of failing.
 */
#include "core/Texts.h"

#include <array>
#include <cstddef>

namespace omsley {
namespace {

// One row of the table. Each row owns both of its strings, and the Russian ones are UTF-8.
struct Entry {
    TextId id;
    std::string english;
    std::string russian;
};

// Order does not matter; an id without an entry reads as an empty text (a test
// checks that every id has one).
const Entry kEntries[] = {
    {TextId::PortLab, "COM port", "COM порт"},
    {TextId::ResetLab, "Reset", "Перезапуск"},
    {TextId::ResetAuto, "Auto", "Программный"},
    {TextId::ResetManual, "Manual", "Аппаратный"},
    {TextId::RateLab, "Baud Rate", "Скорость"},
    {TextId::ProtLab, "Protocol", "Протокол"},
    {TextId::SysFileLab, "System file", "Файл системы"},
    {TextId::ProgBut, "Programming", "Запрограммировать"},
    {TextId::VerCheckBut, "Versions Info", "Запрос версий"},
    {TextId::WaitPlease, "Wait please", "Wait please"},
    {TextId::SaveAs, "Save As...", "Save As..."},
    {TextId::AboutButton, "About", "О программе"},
    {TextId::PortEmpty, "COM port value is empty!", "Необходимо указать СОМ порт!"},
    {TextId::ProtocolEmpty, "Protocol value is empty!", "Необходимо указать протокол!"},
    {TextId::RateEmpty, "Baud rate value is empty!", "Необходимо указать скорость!"},
    {TextId::ResidentReadError, "Error at resident reading!", "Ошибка чтения резидента!"},
    {TextId::SystemFilePathEmpty, "Incorrect system file path!", "Необходимо указать файл системы!"},
    {TextId::SystemFileReadError, "Error at system file reading!", "Ошибка чтения файла системы !"},
    {TextId::CouldNotOpenPrefix, "Could not open ", "Ошибка открытия "},
    {TextId::ReceiverNotAnswer, "Receiver not answer!", "Приемник не отвечает!"},
    {TextId::WarningCaption, "Warning", "Внимание"},
    {TextId::StopQuestion,
     "Execution in process! If you stop execution,\rthe software of the navigating receiver will be "
     "spoilt!\rStop execution?",
     "Выполняется программирование! В случае остановки процесса\rпрограммное обеспечение навигационного "
     "приемника будет испорчено!\rВы действительно хотите прервать процесс ?"},
    {TextId::ExecutionStarted, "Execution is started - ", "Начало выполнения - "},
    {TextId::ConnectingPrefix, "  ", "  Подключение по протоколу "},
    {TextId::ConnectingSuffix, " connecting", ""},
    {TextId::StatusDone, "done", "выполнено"},
    {TextId::StatusNotAnswer, "not answer", "ошибка (нет ответа)"},
    {TextId::StatusPortLost, "port lost", "ошибка (потеря связи с портом)"},
    {TextId::FirmwareEmptyPrefix, "File \"", "Файл \""},
    {TextId::FirmwareEmptySuffix, "\" is empty!", "\" пуст!"},
    {TextId::FirmwareVersion, "Firmware version: ", "Firmware version: "},
    {TextId::BootloaderVersion, "Bootloader version: ", "Bootloader version: "},
    {TextId::NoData, "No data", "Нет данных"},
    {TextId::SettingsNotSaved, "Settings file not saved!", "Ошибка сохранения настроек!"},
    {TextId::SettingsLineBreakPrefix, "Settings file not saved: the value of ",
     "Ошибка сохранения настроек: значение "},
    {TextId::SettingsLineBreakSuffix, " holds a line break!", " содержит перевод строки!"},
    {TextId::FileNotFoundPrefix, "File \"", "Файл \""},
    {TextId::FileNotFoundSuffix, "\" not found!", "\" не найден!"},
    {TextId::CantOpenPrefix, "Can`t open \"", "Ошибка открытия файла \""},
    {TextId::CantOpenSuffix, "\" !", "\" !"},
    {TextId::CantReadPrefix, "Can`t open \"", "Ошибка чтения файла \""},
    {TextId::CantReadSuffix, "\" !", "\" !"},
    {TextId::ResultError, "Error", "Ошибка"},
    {TextId::ResultSuccess, "Execution is successfully completed", "Выполнение успешно завершено"},
    {TextId::ResultConnecting, "Error at connecting", "Ошибка: Нет ответа загрузчика"},
    {TextId::ResultInit, "Error at inicialization", "Ошибка: Ошибка при загрузке резидента"},
    {TextId::ResultErase, "Error at flash erasing", "Ошибка: Ошибка стирания flash памяти"},
    {TextId::ResultProgramming, "Error at programming", "Ошибка: Ошибка записи системы"},
    {TextId::ResultPortLost, "Error: connection with the port is lost", "Ошибка: Потеряна связь с портом"},
    {TextId::ResultUnknown, "Unknown error", "Ошибка: Нет значения"},
    {TextId::StepConnecting, "Connecting", "Ожидание ответа загрузчика"},
    {TextId::ErrNoRestartAck, "Error: no restart acknowledgement", "ошибка (нет подтверждения перезапуска)"},
    {TextId::ErrCouldNotOpen, "Error: could not open ", "ошибка открытия "},
    {TextId::SecondsSuffix, "sec", "сек"},
    {TextId::ErrNotAnswer, "Error: not answer", "ошибка (нет ответа)"},
    {TextId::ErrPortLost, "Error: port lost", "ошибка (потеря связи с портом)"},
    {TextId::ErrNotSent, "Error: not sent", "ошибка (данные не переданы)"},
    {TextId::StepInitialization, "Initialization", "Загрузка резидента"},
    {TextId::StatusWaiting, "waiting...", "ждите..."},
    {TextId::StatusError, "Error", "ошибка"},
    {TextId::StepErasing, "Erasing flash", "Стирание области памяти"},
    {TextId::ErrHexPrefix, "Error (", "ошибка ("},
    {TextId::StepProgramming, "Programming", "Запись системы"},
    {TextId::StatusCrcChecking, "CRC checking", "проверка КС"},
    {TextId::RepeatedExecution, "Repeated execution", "Повторная попытка"},
    {TextId::StepSystemRestarting, "System restarting", "Запуск системы"},
    {TextId::ExecutionFinished, "Execution is finished - ", "Выполнение завершено - "},
    {TextId::ErrorAt, "Error - ", "Ошибка при выполнении - "},
    {TextId::StepBootloaderInquiry, "Inquiry of the bootloader version", "Запрос версии загрузчика"},
    {TextId::StepFirmwareInquiry, "Inquiry of the firmware version", "Запрос версии системы"},
    {TextId::StatusNoData, "no data", "нет данных"},
    {TextId::AboutCaption, "About", "О программе"},
    {TextId::VerLab, "Version:", "Версия:"},
    {TextId::LangLab, "Language:", "Language:"},
    {TextId::OkButton, "ОК", "ОК"},
};

// Count_ is the last enumerator, so this value grows by itself when a new id is added before it.
// The index array is then sized to match without any other change.
constexpr std::size_t kCount = static_cast<std::size_t>(TextId::Count_);

// The {} value-initialises every slot to nullptr. An id that no entry names therefore stays null,
// and text treats that as missing.
struct Index {
    std::array<const Entry*, kCount> byId{};
    Index()
    {
        // Entries are placed by their id, not by their position in the table, which is why the
        // table's order does not matter. If two entries share an id, the later one overwrites the
        // earlier.
        for (const Entry& e : kEntries)
            byId[static_cast<std::size_t>(e.id)] = &e;
    }
};

} // namespace

// The result is a reference into static storage, so a caller may keep it rather than copy it.
const std::string& text(TextId id, bool russian)
{
    // Because this is a function-local static, its construction is thread-safe under C++11. The
    // index is built once, by whichever thread calls text first.
    static const Index index;
    static const std::string missing;
    const auto i = static_cast<std::size_t>(id);
    // The range check guards against values cast into TextId from outside its enumerators, Count_
    // itself included. The null check covers ids that have no table entry.
    if (i >= kCount || index.byId[i] == nullptr)
        return missing;
    const Entry& e = *index.byId[i];
    return russian ? e.russian : e.english;
}

} // namespace omsley
