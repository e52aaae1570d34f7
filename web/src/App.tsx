import { AppShell } from './app/shell/AppShell';
import { isDesktopHost } from './store/bridge/environment';

export function App() {
  if (isDesktopHost) return <AppShell />;
  // Outside the desktop host there is no store to open: the product's welcome.
  return (
    <main className="welcome">
      <img className="welcome-logo" src="/logo.svg" alt="" width={96} height={96} />
      <h1 className="welcome-title">jotter-box</h1>
      <p className="welcome-tagline">Quick notes, kept on this device and in sync everywhere you use them.</p>
    </main>
  );
}
