// Where the page runs, decided once when it loads.

export type Environment = 'desktop' | 'mobile' | 'web';

export type Capability =
  | 'keychain'
  | 'autoUpdate'
  | 'globalHotkey'
  | 'tray'
  | 'deepLinks'
  | 'nativeMenuBar'
  | 'shareIntake'
  | 'biometric';

declare global {
  interface Window {
    /** Set by the desktop host before any page script runs. */
    __JOTTERBOX_DESKTOP__?: boolean;
  }
}

/** The mobile shell serves the page from a scheme of its own. */
const MOBILE_SHELL_PROTOCOL = 'jotterbox-mobile:';

export function detectEnvironment(target: Pick<Window, '__JOTTERBOX_DESKTOP__' | 'location'>): Environment {
  if (target.__JOTTERBOX_DESKTOP__ === true) return 'desktop';
  if (target.location.protocol === MOBILE_SHELL_PROTOCOL) return 'mobile';
  return 'web';
}

const CAPABILITIES: Record<Environment, readonly Capability[]> = {
  desktop: ['keychain', 'autoUpdate', 'globalHotkey', 'tray', 'deepLinks', 'nativeMenuBar'],
  mobile: ['shareIntake', 'biometric'],
  web: [],
};

export function capabilitiesOf(environment: Environment): ReadonlySet<Capability> {
  return new Set(CAPABILITIES[environment]);
}

/** In the desktop host the root element carries the class "desktop-app". */
export function applyEnvironmentClass(root: HTMLElement, environment: Environment): void {
  if (environment === 'desktop') root.classList.add('desktop-app');
}

export const environment: Environment = typeof window === 'undefined' ? 'web' : detectEnvironment(window);
export const isDesktopHost = environment === 'desktop';
