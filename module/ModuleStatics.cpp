// The module's static objects, defined in one place so that they are
// constructed in this order at load and destroyed in reverse at unload: the
// module state, the application object, the MP3, WAVE and WMA factories, and
// the loaded-library list of the component services.
#include "CDummyApp.h"
#include "LoadedLibraryList.h"
#include "ObjectFactoryClass.h"
#include "Writers.h"

namespace velora {
namespace {

AFX_MODULE_STATE s_moduleState;

CDummyApp s_theApp;

template <typename Writer> ObjectFactoryClass<Writer> WriterFactory() {
    return ObjectFactoryClass<Writer>(CatalogueEntry(Writer::kKind).className, "Filter", false, 2,
                                      1, "Unspecified description", "No usage notes provided");
}

ObjectFactoryClass<CMP3Writer> s_mp3Factory = WriterFactory<CMP3Writer>();
ObjectFactoryClass<CWAVEWriter> s_waveFactory = WriterFactory<CWAVEWriter>();
ObjectFactoryClass<CWMAWriter> s_wmaFactory = WriterFactory<CWMAWriter>();

} // namespace

LoadedLibraryList g_loadedLibraries;

} // namespace velora

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &velora::s_moduleState; }
