import { ArrowLeft, ArrowRight, Check } from 'lucide-react';
import { useState } from 'react';
import type { GoogleSignup, SignedInUser } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import { useI18n } from '../../lib/useI18n';
import { BrandMark } from '../../widgets/BrandMark';
import { ThemeSwitch } from '../../widgets/ThemeSwitch';
import { GoogleAccountBadge, type GoogleAccount } from './GoogleAccountBadge';
import {
  advancedComplete,
  administratorComplete,
  buildSetupPayload,
  type Install,
  type SetupForm,
} from './setupModel';
import {
  AdministratorStep,
  AdvancedStep,
  FinishStep,
  InstallingStep,
  WelcomeStep,
} from './wizardSteps';

type StepId = 'details' | 'welcome' | 'advanced' | 'administrator' | 'installing' | 'finish';

const STEP_LABELS: Record<StepId, string> = {
  details: 'Business details',
  welcome: 'Welcome',
  advanced: 'Advanced setup',
  administrator: 'Administrator',
  installing: 'Installing',
  finish: 'Finish',
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

interface SetupWizardProps {
  form: SetupForm;
  update: (change: Partial<SetupForm>) => void;
  google: GoogleSignup | null;
  account: GoogleAccount | null;
  onBackToDetails: () => void;
  onStartOver: () => void;
  onSignedIn: (user: SignedInUser) => void;
  onFinished: () => void;
}

export function SetupWizard({
  form,
  update,
  google,
  account,
  onBackToDetails,
  onStartOver,
  onSignedIn,
  onFinished,
}: SetupWizardProps) {
  const { t } = useI18n();
  const steps: StepId[] = google
    ? ['details', 'advanced', 'administrator', 'installing', 'finish']
    : ['welcome', 'advanced', 'administrator', 'installing', 'finish'];
  const [current, setCurrent] = useState<StepId>(google ? 'advanced' : 'welcome');
  const [install, setInstall] = useState<Install>({ progress: 0, task: 0, error: null });
  const index = steps.indexOf(current);

  const complete =
    current === 'advanced'
      ? advancedComplete(form)
      : current === 'administrator'
        ? administratorComplete(form)
        : true;

  const runInstall = async () => {
    setCurrent('installing');
    setInstall({ progress: 5, task: 0, error: null });
    await sleep(400);
    setInstall({ progress: 20, task: 1, error: null });
    await sleep(450);
    setInstall({ progress: 40, task: 2, error: null });
    const payload = buildSetupPayload(form, google?.ticket ?? null);
    try {
      if (google) {
        onSignedIn(await gateway.execute('setup.google', { ...payload, ticket: google.ticket }));
        return;
      }
      await gateway.execute('setup', payload);
    } catch (failure) {
      setInstall((state) => ({ ...state, error: errorText(failure) }));
      return;
    }
    setInstall({ progress: 65, task: 3, error: null });
    await sleep(400);
    setInstall({ progress: 85, task: 4, error: null });
    await sleep(400);
    setInstall({ progress: 100, task: 6, error: null });
    await sleep(500);
    setCurrent('finish');
  };

  const retry = () => {
    const message = install.error ?? '';
    setInstall({ progress: 0, task: 0, error: null });
    if (google && message.toLowerCase().includes('sign up with google again')) onStartOver();
    else setCurrent('administrator');
  };

  const back = () => {
    if (current === 'advanced' && google) onBackToDetails();
    else setCurrent(steps[index - 1]);
  };

  const forward = () => {
    if (!complete) return;
    if (current === 'administrator') void runInstall();
    else setCurrent(steps[index + 1]);
  };

  const showNavigation = current !== 'installing' && current !== 'finish';
  const showBack = current === 'advanced' || current === 'administrator';

  return (
    <div className="wizard-screen" data-testid="setup-wizard">
      <aside className="wizard-rail">
        <div className="auth-brand">
          <BrandMark size={28} />
          <div>
            <strong>Korvel Rental</strong>
            <span>{t('Workspace setup')}</span>
          </div>
        </div>
        <ol className="wizard-steps">
          {steps.map((step, position) => {
            const done = position < index || (current === 'finish' && step === 'finish');
            return (
              <li
                key={step}
                className={`${step === current ? 'current' : ''}${done ? ' done' : ''}`}
              >
                <span className="step-marker">
                  {done ? <Check size={13} aria-label={t('Completed')} /> : position + 1}
                </span>
                <span>{t(STEP_LABELS[step])}</span>
              </li>
            );
          })}
        </ol>
        <div className="wizard-rail-footer">
          <span className="muted">{t('Appearance')}</span>
          <ThemeSwitch />
        </div>
      </aside>
      <main className="wizard-main">
        {account && <GoogleAccountBadge account={account} />}
        <div className="wizard-panel card">
          {current === 'welcome' && <WelcomeStep />}
          {current === 'advanced' && (
            <AdvancedStep form={form} update={update} emailLocked={google !== null} />
          )}
          {current === 'administrator' && (
            <AdministratorStep
              form={form}
              update={update}
              usernameLocked={google !== null && form.username === google.email}
            />
          )}
          {current === 'installing' && <InstallingStep install={install} onRetry={retry} />}
          {current === 'finish' && <FinishStep form={form} onLaunch={onFinished} />}
          {showNavigation && (
            <footer className="wizard-footer">
              {showBack ? (
                <button type="button" className="button" onClick={back}>
                  <ArrowLeft size={16} aria-hidden /> {t('Back')}
                </button>
              ) : (
                <span />
              )}
              <button
                type="button"
                className="button button-primary"
                disabled={!complete}
                onClick={forward}
                data-testid="wizard-continue"
              >
                {current === 'administrator' ? t('Finish setup & launch Rental') : t('Continue')}
                <ArrowRight size={16} aria-hidden />
              </button>
            </footer>
          )}
        </div>
      </main>
    </div>
  );
}
