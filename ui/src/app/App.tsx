import { SplashScreen } from './SplashScreen';

/** The application root. */
export function App() {
  return <SplashScreen />;
}
