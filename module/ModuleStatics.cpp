// The module's static objects, defined in one place so that they are
// constructed in this order at load and destroyed in reverse at unload: the
// module state, the application object and one factory per catalogue row
// (MP3, WAVE, WMA).
#include "CDummyApp.h"
#include "ObjectFactoryClass.h"
#include "Writers.h"

#include <cstddef>
#include <iterator>
#include <utility>

namespace velora {
namespace {

AFX_MODULE_STATE s_moduleState;

CDummyApp s_theApp;

// The order in which the factories are constructed, and so announced to the
// host; they are withdrawn in the reverse order at unload.
constexpr WriterKind kFactoryOrder[] = {WriterKind::MP3, WriterKind::WAVE, WriterKind::WMA};

constexpr bool AnnouncesEachWriterOnce() {
    if (std::size(kFactoryOrder) != kWriterCount)
        return false;
    for (std::size_t row = 0; row < kWriterCount; ++row) {
        std::size_t seen = 0;
        for (WriterKind kind : kFactoryOrder)
            seen += kind == static_cast<WriterKind>(row) ? 1 : 0;
        if (seen != 1)
            return false;
    }
    return true;
}
static_assert(AnnouncesEachWriterOnce(), "one factory per catalogue row");

template <WriterKind Kind> ObjectFactoryClass<WriterClass<Kind>> WriterFactory() {
    return ObjectFactoryClass<WriterClass<Kind>>(CatalogueEntry(Kind).className, "Filter", false, 2,
                                                 1, "Unspecified description",
                                                 "No usage notes provided");
}

// The factories of the kinds given, as members constructed in that order.
template <WriterKind... Kinds> struct Factories {};
template <WriterKind First, WriterKind... Rest> struct Factories<First, Rest...> {
    ObjectFactoryClass<WriterClass<First>> first = WriterFactory<First>();
    Factories<Rest...> rest;
};

template <std::size_t... Index>
Factories<kFactoryOrder[Index]...> FactoriesInOrder(std::index_sequence<Index...>);

decltype(FactoriesInOrder(std::make_index_sequence<kWriterCount>())) s_factories;

} // namespace
} // namespace velora

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &velora::s_moduleState; }
