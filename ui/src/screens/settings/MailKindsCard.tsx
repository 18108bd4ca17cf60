import { ChevronDown, ChevronUp, Eye } from 'lucide-react';
import { useId, useRef, useState, type ReactNode } from 'react';
import type { Row } from '../../gateway/actions';
import { errorText, gateway } from '../../gateway/gateway';
import type { MailKind, MailTemplate } from '../../gateway/outboxActions';
import { LANGUAGES } from '../../lib/i18n';
import { label } from '../../lib/labels';
import { unknownPlaceholders } from '../../lib/mailText';
import { textField } from '../../lib/records';
import { useI18n } from '../../lib/useI18n';
import { Alert } from '../../widgets/Alert';
import { LanguageOptions } from '../../widgets/LanguageSelect';
import { SearchPicker } from '../../widgets/SearchPicker';
import { listPage } from '../shared/sectionRows';
import { MAIL_KINDS, shownTemplate, withEnabled, withTemplate, type EmailForm } from './emailModel';

/** When the program writes each kind, as the tab explains it. */
const WHEN_SENT: Record<MailKind, string> = {
  booking_confirmed: 'When a booking is confirmed, with its invoice attached.',
  pickup_tomorrow: 'The day before a booking is collected.',
  return_tomorrow: 'The day before a rental is due back.',
  overdue: 'When a rental is past its return time.',
  payment_received: 'When a payment is recorded, with the receipt attached.',
};

const languageName = (code: string) => {
  const entry = LANGUAGES.find((language) => language.code === code);
  return entry ? entry.english : code;
};

interface MailKindsCardProps {
  form: EmailForm;
  setForm: (update: (form: EmailForm) => EmailForm) => void;
  /** What a text may contain, braces included. */
  placeholders: readonly string[];
  children: ReactNode;
}

/** A switch per kind of message, and its subject and body in each language. */
export function MailKindsCard({ form, setForm, placeholders, children }: MailKindsCardProps) {
  const { t, language: screenLanguage } = useI18n();
  const id = useId();
  const [textLanguage, setTextLanguage] = useState(form.language);
  const [editing, setEditing] = useState<MailKind | null>(null);

  return (
    <section className="card settings-card" data-testid="mail-kinds">
      <h2>{t('Messages to customers')}</h2>
      <p className="muted">
        {t(
          'Switch on the messages the program sends by itself. Each goes to the e-mail address of the booking’s customer, in the language of messages.',
        )}
      </p>
      <label className="field inline-field" htmlFor={`${id}-language`}>
        <span>{t('Texts in')}</span>
        <select
          id={`${id}-language`}
          value={textLanguage}
          onChange={(event) => setTextLanguage(event.target.value)}
          data-testid="mail-text-language"
        >
          <LanguageOptions />
        </select>
      </label>
      <ul className="mail-kinds">
        {MAIL_KINDS.map((kind) => {
          const open = editing === kind;
          return (
            <li key={kind} className="mail-kind" data-testid={`mail-kind-${kind}`}>
              <div className="mail-kind-head">
                <label className="check-field">
                  <input
                    type="checkbox"
                    role="switch"
                    checked={form.kinds[kind].enabled}
                    onChange={(event) => {
                      const enabled = event.target.checked;
                      setForm((current) => ({
                        ...current,
                        kinds: withEnabled(current.kinds, kind, enabled),
                      }));
                    }}
                    data-testid="mail-kind-enabled"
                  />
                  <strong>{label('mail_kind', kind, screenLanguage)}</strong>
                </label>
                <span className="muted mail-kind-when">{t(WHEN_SENT[kind])}</span>
                <button
                  type="button"
                  className="button"
                  aria-expanded={open}
                  onClick={() => setEditing(open ? null : kind)}
                  data-testid="mail-kind-edit"
                >
                  {open ? (
                    <ChevronUp size={15} aria-hidden />
                  ) : (
                    <ChevronDown size={15} aria-hidden />
                  )}
                  {t('Edit text')}
                </button>
              </div>
              {open && (
                <TemplateEditor
                  kind={kind}
                  language={textLanguage}
                  form={form}
                  setForm={setForm}
                  placeholders={placeholders}
                />
              )}
            </li>
          );
        })}
      </ul>
      {children}
    </section>
  );
}

interface TemplateEditorProps {
  kind: MailKind;
  language: string;
  form: EmailForm;
  setForm: MailKindsCardProps['setForm'];
  placeholders: readonly string[];
}

type TextField = 'subject' | 'body';

function TemplateEditor({ kind, language, form, setForm, placeholders }: TemplateEditorProps) {
  const { t } = useI18n();
  const id = useId();
  const { template, isOwn } = shownTemplate(form.kinds, kind, language);
  const subject = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLTextAreaElement>(null);
  // A placeholder goes where the user last typed: the subject or the body.
  const [lastField, setLastField] = useState<TextField>('body');
  const [booking, setBooking] = useState<{ id: string; label: string } | null>(null);
  const [preview, setPreview] = useState<MailTemplate | null>(null);
  const [error, setError] = useState('');
  const unknown = unknownPlaceholders(`${template.subject}\n${template.body}`, placeholders);

  const change = (field: TextField, value: string) => {
    setPreview(null);
    setForm((current) => {
      const shown = shownTemplate(current.kinds, kind, language).template;
      return {
        ...current,
        kinds: withTemplate(current.kinds, kind, language, { ...shown, [field]: value }),
      };
    });
  };

  const insert = (placeholder: string) => {
    const element = lastField === 'subject' ? subject.current : body.current;
    const text = template[lastField];
    const start = element?.selectionStart ?? text.length;
    const end = element?.selectionEnd ?? text.length;
    change(lastField, text.slice(0, start) + placeholder + text.slice(end));
    // The caret follows the inserted text once React has written it.
    requestAnimationFrame(() => {
      element?.focus();
      element?.setSelectionRange(start + placeholder.length, start + placeholder.length);
    });
  };

  const showPreview = async () => {
    setError('');
    try {
      setPreview(
        await gateway.execute('mail.preview', {
          kind,
          language,
          subject: template.subject,
          body: template.body,
          ...(booking && { booking_id: booking.id }),
        }),
      );
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  return (
    <div className="mail-template" data-testid="mail-template">
      <div className="mail-template-texts">
        {!isOwn && (
          <p className="field-help">
            {t('No text of its own in')} {languageName(language)}:{' '}
            {t('messages use the English text below until you change it here.')}
          </p>
        )}
        <div className="field">
          <label htmlFor={`${id}-subject`}>{t('Subject')}</label>
          <input
            id={`${id}-subject`}
            ref={subject}
            value={template.subject}
            onChange={(event) => change('subject', event.target.value)}
            onFocus={() => setLastField('subject')}
            data-testid="mail-template-subject"
          />
        </div>
        <div className="field">
          <label htmlFor={`${id}-body`}>{t('Message')}</label>
          <textarea
            id={`${id}-body`}
            ref={body}
            rows={9}
            value={template.body}
            onChange={(event) => change('body', event.target.value)}
            onFocus={() => setLastField('body')}
            data-testid="mail-template-body"
          />
        </div>
        {unknown.length > 0 && (
          <p className="field-error" data-testid="mail-unknown-placeholders">
            {t('Not a placeholder, so sent exactly as typed:')} {unknown.join(', ')}
          </p>
        )}
      </div>
      <aside className="mail-placeholders" aria-label={t('Placeholders')}>
        <p className="eyebrow">{t('Placeholders')}</p>
        <p className="field-help">{t('Click one to insert it where you last typed.')}</p>
        <ul>
          {placeholders.map((placeholder) => (
            <li key={placeholder}>
              <button
                type="button"
                className="mail-placeholder"
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => insert(placeholder)}
              >
                {placeholder}
              </button>
            </li>
          ))}
        </ul>
      </aside>
      <div className="mail-preview-controls">
        <SearchPicker
          label={t('Preview with a booking (optional)')}
          placeholder={t('Sample values when none is chosen')}
          chosen={booking?.label ?? ''}
          search={(text, limit) => listPage({ kind: 'bookings', search: text, limit })}
          describe={(row: Row) => ({
            id: textField(row, 'id'),
            label: textField(row, 'reference'),
            detail: textField(row, 'customer'),
          })}
          onPick={(row) => {
            setPreview(null);
            setBooking({ id: textField(row, 'id'), label: textField(row, 'reference') });
          }}
        />
        <button
          type="button"
          className="button"
          onClick={() => void showPreview()}
          data-testid="mail-preview"
        >
          <Eye size={15} aria-hidden /> {t('Preview')}
        </button>
      </div>
      {error && <Alert>{error}</Alert>}
      {preview && (
        <div className="outbox-letter mail-preview" data-testid="mail-preview-result">
          <p className="outbox-subject">
            <span className="muted">{t('Subject')}</span> {preview.subject}
          </p>
          <pre className="outbox-body">{preview.body}</pre>
        </div>
      )}
    </div>
  );
}
