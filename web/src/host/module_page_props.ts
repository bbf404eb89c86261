import type { ModuleKey } from './modules';

// What the shell hands every module page: which module is on screen (a page
// may serve several) and the part of the path below the module's own path.
export type ModulePageProps = { moduleKey: ModuleKey; subPath: string };
